// The program: the single-instance lock, the application with its exception
// handler, the windows in their start-up order and the idle handler.
#pragma once

#include "base/Path.h"

#include <QApplication>
#include <QPoint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class TMainFrm;
class TOrderScreens;
class TDestDlg;
class TProgDlg;
class THelpDlg;

inline constexpr const char* kApplicationTitle = "Quorvel 4.0";

// Shows an exception that reached the message loop in the standard exception box.
class TQuorvelApplication : public QApplication {
public:
    TQuorvelApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    static void ShowException(const std::exception& e);
};

// Every window of the program: the main window and the order screens at start-up,
// the dialogs when first needed.
class TProgramWindows {
public:
    explicit TProgramWindows(const TPath& programFile, const TPath& shownName = {});
    ~TProgramWindows();

    TMainFrm* MainFrm;
    std::unique_ptr<TOrderScreens> Order;
    // Made on the first call.
    TDestDlg* DestDlg();
    TProgDlg* ProgDlg();
    THelpDlg* HelpDlg();

    // The idle handler: ends the program when Quitting, keeps the windows together.
    void Idle();
    void SyncPositions();

private:
    // A window made later opens where the others were last kept together.
    void Place(QWidget* window) const;
    QPoint together_;
    bool kept_ = false;
};

// The program's own path as the customer knows it (where /proc/self/exe leads).
TPath OwnProgramPath();

// The file that carries the payload: read through Read, named in boxes as Shown. The
// program's own file (/proc/self/exe), unless a product file's starter, which starts the
// program through the carried loader, names it with "--product-file PATH" and hands over a
// descriptor open on it with "--product-fd N" as the first arguments; those are taken out,
// with "--runtime-lock-fd N" (the lock that keeps the runtime the program runs from) and
// "--restore-environment NAME=VALUE" (what the starter kept from the loader and Qt, for
// what the program starts).
struct TProductFile {
    TPath Read;
    TPath Shown;
    std::vector<std::string> Environment;
};
TProductFile TakeProductFile(int& argc, char** argv);

// Holds the lock "QV4_MUTEX-..." of one product (its vendor and name) for the life of the
// process; false when another copy of the product holds it, whose window is then brought to
// the front. Needs the application object.
bool AcquireSingleInstanceLock(const std::string& product);

// The program's entry; returns the exit status.
int RunQuorvel(int argc, char** argv);

} // namespace qv
