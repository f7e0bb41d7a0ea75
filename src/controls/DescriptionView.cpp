#include "controls/DescriptionView.h"

#include "base/Seams.h"
#include "controls/RtfTabLeaders.h"
#include "controls/RtfTextDocument.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace qv {

TDescriptionView::TDescriptionView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("InstRich"));
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    connect(this, &QTextBrowser::anchorClicked, this, &TDescriptionView::OpenLink);
}

void TDescriptionView::LoadFromBytes(std::string_view rtf) {
    document()->setDocumentMargin(8);
    TFillOptions options;
    options.devicePixelRatio = devicePixelRatioF();
    LoadRtf(*document(), rtf, options);
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

void TDescriptionView::paintEvent(QPaintEvent* event) {
    QTextBrowser::paintEvent(event);
    QPainter p(viewport());
    const QPointF scrolled(horizontalScrollBar()->value(), verticalScrollBar()->value());
    p.translate(-scrolled);
    PaintTabLeaders(p, *document(), QRectF(event->rect()).translated(scrolled),
                    palette().color(QPalette::Text));
}

void TDescriptionView::OpenLink(const QUrl& url) {
    QString target = url.toString();
    if (target.startsWith(QLatin1Char('#'))) {
        scrollToAnchor(target.mid(1));
        return;
    }
    // Writers often leave the scheme off a web address ("www.example.com").
    if (url.scheme().isEmpty() && !target.isEmpty()) {
        if (target.contains(QLatin1Char('@')) && !target.contains(QLatin1Char('/')))
            target.prepend(QStringLiteral("mailto:"));
        else
            target.prepend(QStringLiteral("http://"));
    }
    ShellOpen(target.toStdString());
}

} // namespace qv
