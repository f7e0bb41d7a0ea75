// One QApplication for the widget tests, on the platform the test runner set (offscreen),
// and the folder the tests save their pictures to.
#pragma once

#include <QApplication>
#include <QDir>
#include <QString>

inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "controls_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

inline QString ScreensDir() {
    QString dir = QStringLiteral(QV_SOURCE_DIR "/build/screens");
    QDir().mkpath(dir);
    return dir;
}
