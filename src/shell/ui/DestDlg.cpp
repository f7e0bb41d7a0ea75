/*
 * Lets the user pick an installation folder and checks it before accepting it. TDirectoryListBox
 * keeps the chosen path in directory_, makes it the process's current folder and emits Change.
 * TDestDlg answers through FolderChange, which mirrors the path into DestST and the volume into
 * DriveComboBox1, while picking a volume in the combo calls SetDirectory on the tree. Selecting a
 * row only changes the choice, opening one rebuilds the tree, and a rebuild waits until the tree
 * is visible. OKBtnClick accepts only a folder whose volume offers Tag free bytes, when that can
 * be told, and that takes a new file.
 */
#include "shell/ui/DestDlg.h"

#include "base/Exception.h"
#include "base/Seams.h"
#include "shell/ui/QtSeams.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace qv {

void TPathLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    // Four pixels of inner margin on each side. Eliding to that inner width keeps a long path's
    // start and end.
    const QRect r = contentsRect().adjusted(4, 0, -4, 0);
    p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
}

QSize TPathLabel::sizeHint() const {
    return {300, fontMetrics().height() + 8};
}

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setIndentation(14);
    setUniformRowHeights(true);
    // Not itemActivated: styles that activate on a single click would open on the first
    // click, and the second click of a double-click would land on a subfolder.
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Fill clears the tree and sets its current item, and both fire this signal; filling_
        // keeps those from choosing a folder and emitting Change.
        if (item && !filling_) Select(item->data(0, Qt::UserRole).toString());
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item) SetDirectory(item->data(0, Qt::UserRole).toString());
    });
    SetDirectory(QDir::currentPath());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    // Enter opens the current row as a double-click does. Every other key, arrows included, goes
    // to the tree and may move the current row, and with it the choice.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem()) {
        SetDirectory(currentItem()->data(0, Qt::UserRole).toString());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TDirectoryListBox::Select(const QString& path) {
    const QString absolute = QDir(path).absolutePath();
    // Returning on the same absolute path keeps repeated current-item changes from emitting Change
    // again.
    if (absolute == directory_) return;
    directory_ = absolute;
    QDir::setCurrent(directory_);
    emit Change();
}

void TDirectoryListBox::SetDirectory(const QString& path) {
    directory_ = QDir(path).absolutePath();
    QDir::setCurrent(directory_);
    // The tree is built when it can be seen: the dialog is made at start-up, and icons
    // and folder listings would cost that start-up for a dialog most runs never show.
    stale_ = true;
    if (isVisible()) Fill();
    // Emitted even when the folder did not change, unlike Select.
    emit Change();
}

void TDirectoryListBox::showEvent(QShowEvent* event) {
    if (stale_) Fill();
    QTreeWidget::showEvent(event);
}

void TDirectoryListBox::Fill() {
    stale_ = false;
    filling_ = true;
    const QString dir = directory_;
    clear();
    const QIcon closed = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QString root = TDestDlg::VolumeOf(dir);

    // The chain from the volume's mount point down to the folder.
    QStringList chain;
    // Climbs from the folder towards its volume's mount point, stopping there, at the file-system
    // root or when cdUp fails. For example, /mnt/data/a/b on a volume mounted at /mnt/data gives
    // /mnt/data, /mnt/data/a, /mnt/data/a/b.
    for (QDir d(dir);;) {
        chain.prepend(d.absolutePath());
        if (d.absolutePath() == root || d.isRoot() || !d.cdUp()) break;
    }
    QTreeWidgetItem* parentItem = nullptr;
    for (const QString& p : chain) {
        // The top row shows its full path and the rest show only their last name. Every row
        // carries its full path as user data, which Select and SetDirectory read.
        const QString name = parentItem ? QDir(p).dirName() : p;
        auto* item = parentItem ? new QTreeWidgetItem(parentItem, {name}) : new QTreeWidgetItem(this, {name});
        item->setIcon(0, open);
        item->setData(0, Qt::UserRole, p);
        if (parentItem) parentItem->setExpanded(true);
        parentItem = item;
    }
    const QStringList subs = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                 QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    for (const QString& s : subs) {
        auto* item = new QTreeWidgetItem(parentItem, {s});
        item->setIcon(0, closed);
        item->setData(0, Qt::UserRole, QDir(dir).filePath(s));
    }
    if (parentItem) {
        parentItem->setExpanded(true);
        // Making the opened folder current happens while filling_ is still true, so it does not
        // call Select.
        setCurrentItem(parentItem);
        scrollToItem(parentItem);
    }
    filling_ = false;
}

TDestDlg::TDestDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("DestDlg");
    setWindowTitle("Choose a destination folder");

    Label1 = new QLabel("Product will be unlocked into the folder below:", this);
    Label1->setObjectName("Label1");
    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName("DriveComboBox1");
    DirectoryListBox1 = new TDirectoryListBox(this);
    DirectoryListBox1->setObjectName("DirectoryListBox1");
    DirectoryListBox1->setMinimumSize(360, 220);
    Label2 = new QLabel("Path:", this);
    Label2->setObjectName("Label2");
    DestST = new TPathLabel(this);
    DestST->setObjectName("DestST");
    DestST->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    DestST->setMinimumWidth(300);
    DestST->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    OKBtn = new QPushButton("&Next >", this);
    OKBtn->setObjectName("OKBtn");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("< &Back", this);
    CancelBtn->setObjectName("CancelBtn");
    for (QPushButton* b : {OKBtn, CancelBtn}) b->setMinimumWidth(88);
    setTabOrder(CancelBtn, OKBtn); // as the order form has them

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(14, 12, 14, 12);
    v->addWidget(Label1);
    v->addWidget(DriveComboBox1);
    v->addWidget(DirectoryListBox1, 1);
    auto* path = new QHBoxLayout;
    path->addWidget(Label2);
    path->addWidget(DestST, 1);
    v->addLayout(path);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelBtn);
    buttons->addWidget(OKBtn);
    v->addLayout(buttons);

    // FillVolumes reads the tree's folder, so the tree must exist first. The signals are connected
    // only after the combo is filled.
    FillVolumes();
    connect(DriveComboBox1, &QComboBox::activated, this, [this] { DriveChange(); });
    connect(DirectoryListBox1, &TDirectoryListBox::Change, this, [this] { FolderChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { done(mrBack); });
    // The starting folder's Change fired in the tree's constructor, before the connection above,
    // so the path and volume are shown here.
    FolderChange();
    resize(420, 400);
}

void TDestDlg::FillVolumes() {
    const QString current = VolumeOf(DirectoryListBox1->Directory());
    DriveComboBox1->clear();
    bool hasCurrent = false;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady()) continue;
        const QString root = v.rootPath();
        const QString name = v.displayName();
        DriveComboBox1->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon),
                                name != root && !name.isEmpty() ? root + "   [" + name + "]" : root, root);
        hasCurrent = hasCurrent || root == current;
    }
    // When the current folder's volume is not among the listed ones, it is put first so that
    // findData below still finds it.
    if (!hasCurrent)
        DriveComboBox1->insertItem(0, style()->standardIcon(QStyle::SP_DriveHDIcon), current, current);
    DriveComboBox1->setCurrentIndex(DriveComboBox1->findData(current));
}

void TDestDlg::DriveChange() {
    // Connected to activated, so this runs only on the user's choice, not when FolderChange sets
    // the index.
    const QString root = DriveComboBox1->currentData().toString();
    // Choosing the volume already shown keeps the folder the user chose on it.
    if (!root.isEmpty() && root != VolumeOf(DirectoryListBox1->Directory()))
        DirectoryListBox1->SetDirectory(root);
    DestST->setText(DirectoryListBox1->Directory());
}

void TDestDlg::FolderChange() {
    DestST->setText(DirectoryListBox1->Directory());
    DestST->setToolTip(DirectoryListBox1->Directory());
    const int at = DriveComboBox1->findData(VolumeOf(DirectoryListBox1->Directory()));
    // A volume with no entry leaves the combo where it was.
    if (at >= 0) DriveComboBox1->setCurrentIndex(at);
    update();
}

QString TDestDlg::VolumeOf(const QString& folder) {
    const QStorageInfo info(folder);
    return info.isValid() ? info.rootPath() : QDir(folder).rootPath();
}

std::int64_t TDestDlg::FreeBytes(const QString& folder) {
    struct statvfs s {};
    if (::statvfs(QFile::encodeName(folder).constData(), &s) != 0) return -1;
    // Counts blocks available to unprivileged users, times the fragment size, so space reserved
    // for the superuser is not counted.
    return static_cast<std::int64_t>(s.f_bavail) * static_cast<std::int64_t>(s.f_frsize);
}

void TDestDlg::OKBtnClick() {
    const QString folder = DirectoryListBox1->Directory();
    // The volume's name as the user sees it, hence boxes in UTF-8.
    const std::string drive = (folder.isEmpty() ? QString() : VolumeOf(folder)).toStdString();
    std::int64_t free = 0;
    try {
        if (folder.isEmpty()) throw Exception("no folder");
        free = FreeBytes(folder);
        // Free space of 0 or -1 skips the check rather than refusing. With Tag 5000000 and 3000000
        // free, the box shows and the dialog stays open.
        if (free > 0 && Tag > free) {
            ShowBoxUtf8("There is not enough free space on drive " + drive +
                            ":\r\nNeeded: " + std::to_string(Tag) + "  Free: " + std::to_string(free),
                        "", 1);
            return;
        }
    } catch (const std::exception&) {
        ShowBoxUtf8("Error: Cannot determine free space on drive " + drive, "", 1);
        return;
    }

    // The write test: a new file in the chosen folder, never one the user already has.
    const QByteArray dir = QFile::encodeName(folder);
    std::string probe = std::string(dir.constData()) + "/!temp";
    // O_EXCL makes the open fail on an existing name, so a file the user has called !temp is never
    // truncated. In that case mkstemp makes a uniquely named file instead.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        probe = std::string(dir.constData()) + "/!tempXXXXXX";
        fd = ::mkstemp(probe.data());
    }
    bool ok = fd >= 0;
    // Both close and unlink must succeed, so a file that could be made but not removed also counts
    // as a failure.
    if (ok) {
        ok = ::close(fd) == 0;
        ok = ::unlink(probe.c_str()) == 0 && ok;
    }
    if (!ok) {
        ShowBox("Sorry, that drive is read-only. Please choose another.", "", 1);
        return;
    }
    done(mrOk);
}

void TDestDlg::closeEvent(QCloseEvent* event) {
    // The window's close button ends the dialog as Cancel, unlike Escape, which reject turns into
    // Back.
    done(mrCancel);
    event->accept();
}

void TDestDlg::reject() {
    done(mrBack);
} // Escape is the cancel button

} // namespace qv
