// Runs the program's full installation of a payload into a folder without the
// dialogs: the same extraction, deciphering and expansion as the buy flow.
// Usage: install_tool PAYLOAD TARGET
#include "shell/ui/MainFrm.h"
#include "shell/ui/Program.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_tool PAYLOAD TARGET\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qv::TProgramWindows windows{qv::TPath(argv[1])};
    if (qv::Quitting) return 1;
    qv::TMainFrm& main = *windows.MainFrm;
    main.TargetFolder = qv::TPath(argv[2]);
    main.SetupCipher(main.Infile()->Key());
    const bool ok = main.InstallPackage(false);
    return ok ? 0 : 1;
}
