// The widget tests run inside the one QApplication that QtTestMain.cpp makes, on the platform the
// test runner set (offscreen), and save their pictures to build/screens.
#pragma once

#include <QApplication>
#include <QDir>
#include <QString>

inline QApplication& TestApp() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

inline QString ScreensDir() {
    QString dir = QStringLiteral(QV_SOURCE_DIR "/build/screens");
    QDir().mkpath(dir);
    return dir;
}
