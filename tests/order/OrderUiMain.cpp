// Runs the order screens' tests inside one QApplication on main's stack, on the
// platform the runner set (offscreen).
#include "order/Looks.h"
#include "support/ScreenLooks.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The method dialog's phone book comes from the tests, not from this machine's dial-up service.
    qputenv("QUORVEL_DIALUP", "none");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quorvel 4.0");
    qvtest::UseScreensPalette();
    qv::InstallFrameStyle(); // as the program does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
