/*
 * Creates one QApplication on the offscreen platform, runs an action once a named top-level window
 * is visible, and saves widget grabs as PNG files. WhenShown polls with a timer, and that timer
 * keeps firing inside a modal dialog's own event loop. It must therefore be armed before the call
 * that opens the dialog, since that call only returns once the dialog closes.
 */
#include "UiDriver.h"

#include "support/ScreenLooks.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace qvtest {

void EnsureApplication() {
    // argc and argv are static because QApplication keeps referring to them. The platform variable
    // is set before the application exists, as it is only read at creation.
    static int argc = 1;
    static char arg0[] = "shell_ui_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        QApplication::setApplicationName("Quorvel 4.0");
        UseScreensPalette();
    }
}

void WhenShown(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs) {
    // Each tick adds the interval, so with 10 ms ticks the default 10000 ms timeout fails on about
    // the 1001st tick without a match. Closing the active modal lets a blocked caller return
    // instead of hanging.
    auto* timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [=] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == objectName && w->isVisible()) {
                timer->stop();
                timer->deleteLater();
                action(w);
                return;
            }
        }
        *waited += timer->interval();
        if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << objectName.toStdString() << " was never shown";
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
    });
    timer->start(10);
}

void SaveScreen(QWidget* widget, const std::string& name) {
    // The folder sits beside the binary directory and is created on first use.
    const QString dir = QString(QV_BINARY_DIR) + "/../screens";
    QDir().mkpath(dir);
    // Pictures taken at another scale or in another palette carry its suffix (see ScreensTest.cpp).
    const QString suffix = qEnvironmentVariable("QV_SCREENS_SUFFIX");
    EXPECT_TRUE(widget->grab().save(dir + "/" + QString::fromStdString(name) + suffix + ".png")) << name;
}

} // namespace qvtest
