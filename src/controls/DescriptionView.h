// The main window's description: a read-only rich-text view of the payload's RTF with a vertical
// scroll bar, whose links open through the shell.
#pragma once

#include <QTextBrowser>

#include <string_view>

namespace qv {

class TDescriptionView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TDescriptionView(QWidget* parent = nullptr);

    // Shows the description (RTF, or plain text when it is not RTF), scrolled to the top.
    void LoadFromBytes(std::string_view rtf);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OpenLink(const QUrl& url);
};

} // namespace qv
