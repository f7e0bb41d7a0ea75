// The yardstick for start-up: a bare Qt Widgets window that saves its picture
// once shown and quits, as quorvel does with QUORVEL_SNAPSHOT.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window("A bare window");
    window.resize(574, 404);
    const char* snapshot = std::getenv("QUORVEL_SNAPSHOT");
    QTimer::singleShot(0, &window, [&] {
        if (snapshot) window.grab().save(QString::fromLocal8Bit(snapshot));
        QApplication::exit(0);
    });
    window.show();
    return app.exec();
}
