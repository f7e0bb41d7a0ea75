// TDestDlg: the destination folder of an installation. Mounted volumes stand in
// for drives; the folder tree shows the chosen volume from its mount point down
// to the current folder and that folder's subfolders.
#pragma once

#include <QDialog>
#include <QTreeWidget>
#include <cstdint>

#include <QLabel>

class QComboBox;
class QPushButton;

namespace qv {

// The path text, shortened in the middle when the folder is deeper than it is wide.
class TPathLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The folder tree of one volume. As in every folder list, a click (or the arrow
// keys) selects a folder and a double-click or Enter opens it, showing its
// subfolders. The selected folder is the chosen one, and becomes the process's
// current folder, as the installation expects.
class TDirectoryListBox : public QTreeWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    QString Directory() const { return directory_; }
    // Opens the folder: the tree shows it with its subfolders.
    void SetDirectory(const QString& path);

signals:
    void Change();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Fill();
    // Chooses the folder without rebuilding the tree under the pointer.
    void Select(const QString& path);

    QString directory_;
    bool stale_ = true;
    bool filling_ = false;
};

class TDestDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDestDlg(QWidget* parent = nullptr);

    std::int64_t Tag = 0; // free bytes the chosen volume must offer

    QLabel* Label1;
    QComboBox* DriveComboBox1;
    TDirectoryListBox* DirectoryListBox1;
    QLabel* Label2;
    TPathLabel* DestST;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    void DriveChange();
    void FolderChange();
    void OKBtnClick();
    // Free bytes of the volume that holds folder, -1 when the system cannot tell.
    static std::int64_t FreeBytes(const QString& folder);
    // The mount point of the volume that holds folder: the name of the "drive".
    static QString VolumeOf(const QString& folder);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FillVolumes();
};

} // namespace qv
