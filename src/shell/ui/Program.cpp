#include "shell/ui/Program.h"

#include "base/Cp1252.h"
#include "base/HeapAhead.h"
#include "base/ProgramFile.h"
#include "base/Seams.h"
#include "base/Secrets.h"
#include "base/Sha256.h"
#include "base/TempFiles.h"
#include "controls/FontStandIn.h"
#include "order/Looks.h"
#include "order/OrderScreens.h"
#include "shell/ui/DestDlg.h"
#include "shell/ui/HelpDlg.h"
#include "shell/ui/MainFrm.h"
#include "shell/ui/ProgDlg.h"
#include "shell/ui/QtSeams.h"
#include "shell/ui/WindowNames.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace qv {

TQuorvelApplication::TQuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowException(e);
    }
    return false;
}

void TQuorvelApplication::ShowException(const std::exception& e) {
    std::string text = e.what();
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
    ShowBox(text, kApplicationTitle, 2);
}

TProgramWindows::TProgramWindows(const TPath& programFile, const TPath& shownName) {
    FollowWindowTitles();
    InstallFrameStyle();
    MainFrm = new TMainFrm(programFile, shownName);
    Order = NewOrderScreens();
    MainFrm->WindowMade = Order->WindowMade = [this](QWidget* w) { Place(w); };
    MainFrm->Attach(Order.get());
}

TProgramWindows::~TProgramWindows() {
    Order.reset();
    delete MainFrm;
}

TDestDlg* TProgramWindows::DestDlg() {
    return MainFrm->Dest();
}

TProgDlg* TProgramWindows::ProgDlg() {
    return MainFrm->Prog();
}

THelpDlg* TProgramWindows::HelpDlg() {
    return MainFrm->Help();
}

void TProgramWindows::Place(QWidget* window) const {
    if (kept_) window->move(together_);
}

void TProgramWindows::Idle() {
    if (Quitting) {
        QCoreApplication::exit(0);
        return;
    }
    SyncPositions();
}

void TProgramWindows::SyncPositions() {
    QWidget* const order[] = {MainFrm, Order->MethodDialog(), Order->Wizard(), MainFrm->MadeDest(),
                              MainFrm->MadeHelp()};
    QWidget* active = nullptr;
    for (QWidget* w : order)
        if (w && w->isActiveWindow()) {
            active = w;
            break;
        }
    if (!active) return;
    const QPoint at = active->pos();
    if (at.x() <= 0 || at.y() <= 0) return;
    together_ = at;
    kept_ = true;
    for (QWidget* w : order)
        if (w && w != active && w->pos() != at) w->move(at);
}

TPath OwnProgramPath() {
    const TPath file = RunningFile();
    return file.Empty() ? TPath("/proc/self/exe") : file;
}

TProductFile TakeProductFile(int& argc, char** argv) {
    TProductFile product{TPath("/proc/self/exe"), OwnProgramPath(), {}};
    int fd = -1;
    const auto number = [](const char* text) {
        char* end = nullptr;
        const long n = std::strtol(text, &end, 10);
        return end && end != text && !*end && n >= 0 && n < 1 << 20 ? static_cast<int>(n) : -1;
    };
    while (argc >= 3) {
        const std::string option = argv[1];
        if (option == "--product-fd") {
            fd = number(argv[2]);
        } else if (option == "--product-file") {
            product.Shown = TPath(argv[2]);
            product.Read = product.Shown;
        } else if (option == "--runtime-lock-fd") {
            // Held for the life of the program; what it starts does not inherit it.
            if (const int lock = number(argv[2]); lock >= 0) ::fcntl(lock, F_SETFD, FD_CLOEXEC);
        } else if (option == "--restore-environment") {
            product.Environment.emplace_back(argv[2]);
        } else {
            break;
        }
        for (int i = 1; i + 2 <= argc; ++i) argv[i] = argv[i + 2];
        argc -= 2;
    }
    // The starter's descriptor stays the product file even if the file is moved meanwhile;
    // nothing the program starts inherits it.
    if (fd >= 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0)
        product.Read = TPath("/proc/self/fd/" + std::to_string(fd));
    return product;
}

namespace {

// QUORVEL_TRY: presses Try, installs the demo into folder (made when missing) and
// answers what follows as the boxes' switch does; for scripts and `make demo`
// where nobody can click.
void PressTry(TProgramWindows& w, const QString& folder) {
    QDir().mkpath(folder);
    auto* chooser = new QTimer(w.MainFrm);
    QObject::connect(chooser, &QTimer::timeout, [&w, folder, chooser] {
        TDestDlg* dest = w.MainFrm->MadeDest();
        if (!dest || !dest->isVisible()) return;
        chooser->stop();
        dest->DirectoryListBox1->SetDirectory(folder);
        dest->OKBtn->click();
        // Refused (no room, not writable): its box has said why; leave rather than wait.
        if (dest->isVisible()) dest->CancelBtn->click();
    });
    chooser->start(10);
    if (w.MainFrm->TryBtn->isVisible()) w.MainFrm->TryBtn->click();
    chooser->stop();
    Quitting = true;
}

} // namespace

namespace {

// The lock's name for one product: another product, another publisher's too, runs beside it.
std::string InstanceLockPath(const std::string& product) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime && *runtime ? runtime : TempFolder();
    if (folder.back() != '/') folder += '/';
    return folder + "QV4_MUTEX-" + Sha256Hex(product).substr(0, 16) +
           (runtime && *runtime ? "" : "-" + std::to_string(getuid()));
}

// A pipe of the running instance's own beside its lock: a second start writes into it, and
// the running one brings its window to the front.
int OpenOwnPipe(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode) || st.st_uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool AcquireSingleInstanceLock(const std::string& product) {
    const std::string path = InstanceLockPath(product);
    // Kept open for the life of the process; the system drops the lock when it ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return true; // no lock to be had: do not keep the customer out
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        if (const int raise = OpenOwnPipe(path + ".raise", O_WRONLY); raise >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(raise, "r", 1);
            ::close(raise);
        }
        return false;
    }
    const std::string raisePath = path + ".raise";
    ::unlink(raisePath.c_str());
    if (::mkfifo(raisePath.c_str(), 0600) == 0) {
        const int raise = OpenOwnPipe(raisePath, O_RDWR);
        if (raise >= 0) {
            auto* notifier = new QSocketNotifier(raise, QSocketNotifier::Read, qApp);
            QObject::connect(notifier, &QSocketNotifier::activated, qApp, [raise] {
                char buffer[64];
                while (::read(raise, buffer, sizeof buffer) > 0) {
                }
                QWidget* front = QApplication::activeModalWidget();
                if (!front) front = QApplication::activeWindow();
                if (!front) {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (w->isVisible()) front = w;
                }
                if (front) {
                    front->showNormal();
                    front->raise();
                    front->activateWindow();
                }
            });
        }
    }
    return true;
}

namespace {

// Two pieces of start-up the main thread would otherwise do itself, done on a second core
// while the first starts Qt: making the pages of the heap start-up fills present, and
// reading fontconfig's configuration. Wait() before the first font is asked for, so that
// the configuration is read once.
class TStartupHelper {
public:
    TStartupHelper() : heap_(kHeapAhead) {
        // Qt sets the locale from the environment as it starts and replaces one that is not
        // UTF-8 with one that is. Fontconfig reads the numbers in its files by the locale, so
        // it is read here only where neither step will change the locale under it.
        const bool fonts =
            HasFontconfig() && std::setlocale(LC_ALL, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        try {
            thread_ = std::thread([this, fonts] {
                heap_.MakePresent();
                if (fonts) LoadFontconfig();
            });
        } catch (const std::system_error&) {
            // No thread: the main thread meets both on its way, as it would without help.
        }
    }
    ~TStartupHelper() { Wait(); }
    TStartupHelper(const TStartupHelper&) = delete;
    TStartupHelper& operator=(const TStartupHelper&) = delete;

    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

    // Start-up is over: what it left of the heap set aside is given back.
    void Done() {
        Wait();
        heap_.GiveBackUnused();
    }

private:
    static constexpr std::size_t kHeapAhead = 4 << 20; // start-up's heap grows by about 3 MiB
    THeapAhead heap_;
    std::thread thread_;
};

} // namespace

int RunQuorvel(int argc, char** argv) {
    // For the whole run rather than from the first typed digit: the card and the
    // dial-up password reach several screens, and nothing before them is worth a core
    // file on a customer's machine.
    KeepOutOfCoreDumps();
    const TProductFile product = TakeProductFile(argc, argv);
    SetProgramFile(product.Shown);
    TStartupHelper helper;
    TQuorvelApplication app(argc, argv);
    // Qt has read its plugin paths: what the starter kept from it goes back for what the
    // program starts.
    for (const std::string& entry : product.Environment) {
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            ::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    InstallQtSeams();
    helper.Wait();
    QApplication::setApplicationName(kApplicationTitle);

    TProgramWindows windows(product.Read, product.Shown);
    // Boxes are captioned with the product's name, which the customer knows.
    const std::string productName = Cp1252ToUtf8(windows.MainFrm->ProductName());
    if (!productName.empty()) QApplication::setApplicationDisplayName(QString::fromStdString(productName));
    if (!Quitting &&
        !AcquireSingleInstanceLock(windows.MainFrm->CompanyName() + '\n' + windows.MainFrm->ProductName())) {
        ShowBoxUtf8("\"" + productName + "\" is already running.", "", 3);
        return 255;
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &app,
                         [&windows] { windows.Idle(); });

    if (Quitting) return 1; // the payload is unusable; its box has been shown

    TMainFrm* main = windows.MainFrm;
    main->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());

    int status = 0;
    const char* snapshot = std::getenv("QUORVEL_SNAPSHOT");
    if (snapshot && *snapshot) {
        const QString file = QFile::decodeName(snapshot);
        QTimer::singleShot(0, main, [main, file, &status] {
            if (!main->grab().save(file)) status = 1;
            Quitting = true;
            QCoreApplication::exit(0);
        });
    }
    const char* tryFolder = std::getenv("QUORVEL_TRY");
    if (tryFolder && *tryFolder) {
        const QString folder = QFile::decodeName(tryFolder);
        QTimer::singleShot(0, main, [&windows, folder] { PressTry(windows, folder); });
    }
    main->show();
    if (Quitting) return 0;
    // Well after the window is up and painted (the first wait for events comes before that,
    // and the paint would take the pages back one by one).
    QTimer::singleShot(1000, &app, [&helper] { helper.Done(); });
    const int loop = app.exec();
    return status ? status : loop;
}

} // namespace qv
