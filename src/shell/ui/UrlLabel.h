// TUrlLabel: a label that opens its address through the shell when clicked,
// shows a press colour while the left button is held and offers "Copy". It is
// a tab stop that Enter and Space open too, and a link to a screen reader.
#pragma once

#include <QColor>
#include <QLabel>

class QMenu;

namespace qv {

class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit TUrlLabel(const QString& caption, QWidget* parent = nullptr);

    QString URL;                          // opened when not blank; else the caption is opened
    QColor ActiveColor{0x80, 0x00, 0x80}; // font colour while pressed

    QMenu* PopupMenu() const { return popup_; }
    void Open(); // the click's action
    void CopyCaption();

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void SetFontColor(const QColor& color);
    QColor FontColor() const;

    QColor saved_;
    bool pressed_ = false;
    QMenu* popup_;
};

} // namespace qv
