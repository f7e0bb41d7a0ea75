#include "shell/ui/WindowNames.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace qv {

// As Qt's X11 windows have it: the display name, where one was set, follows a title that
// does not already end with it; a window without a title shows the application's name.
QString ShownTitle(const QString& title) {
    const QString application = QCoreApplication::applicationName();
    const QString display = QGuiApplication::applicationDisplayName(); // unset, the application's name
    if (display != application && !title.endsWith(display))
        return title.isEmpty() ? display : title + QString::fromUtf8(" \u2014 ") + display;
    return title.isEmpty() ? application : title;
}

namespace {

class TTitleFollower : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // On showing as well: the display name is set once the payload is read.
        if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show) {
            auto* w = qobject_cast<QWidget*>(watched);
            if (w && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog)) {
                const QString name = ShownTitle(w->windowTitle());
                if (w->accessibleName() != name) w->setAccessibleName(name);
            }
        }
        return false;
    }
};

// The application among the others on the desktop: named by the product too.
class TApplicationAccessible : public QAccessibleApplication {
public:
    QString text(QAccessible::Text t) const override {
        const QString product = QGuiApplication::applicationDisplayName();
        if (t == QAccessible::Name && !product.isEmpty()) return product;
        return QAccessibleApplication::text(t);
    }
};

QAccessibleInterface* ApplicationAccessible(const QString&, QObject* object) {
    return object && object == qApp ? new TApplicationAccessible : nullptr;
}

} // namespace

void FollowWindowTitles() {
    static const bool named = (QAccessible::installFactory(ApplicationAccessible), true);
    (void)named;
    static QPointer<TTitleFollower> follower; // goes with the application
    if (follower || !qApp) return;
    follower = new TTitleFollower(qApp);
    qApp->installEventFilter(follower);
}

} // namespace qv
