// Drives the real windows on the offscreen platform: the application, actions
// run once a named window is shown (modal dialogs block their caller), and
// pictures of windows for build/screens/.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

namespace qvtest {

void EnsureApplication();

// Runs action on the visible top-level widget of that object name as soon as it
// shows. A window that never shows fails the test and closes the modal at hand.
void WhenShown(const QString& objectName, std::function<void(QWidget*)> action, int timeoutMs = 10000);

// Saves a picture of the widget to build/screens/<name>.png.
void SaveScreen(QWidget* widget, const std::string& name);

template <class T> T* Find(QWidget* in, const char* name) {
    T* w = in->findChild<T*>(name);
    if (!w && in->objectName() == name) w = qobject_cast<T*>(in);
    return w;
}

} // namespace qvtest
