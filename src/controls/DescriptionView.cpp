#include "controls/DescriptionView.h"

#include "base/Seams.h"
#include "controls/RtfTabLeaders.h"
#include "controls/RtfTextDocument.h"

#include <QApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qv {

namespace {

// Fusion fills a scroll bar with gradients, and Qt hands every such fill of 96 lines or
// more to a pool of threads: for a bar 16 pixels wide, starting the threads and handing the
// work over cost ten times the fill (2.7 ms on the first paint, 1 ms on each after). Drawn
// in bands of fewer lines, each on a picture of its own, the bar is the same to the pixel
// where each band is drawn as it would be in place: at the device's own scale of 1 or 2
// and on whole device pixels. At 1.25, 1.5 or 1.75 the pictures land a pixel off; at 3
// the style draws a band's lines a pixel aside. There the bar is drawn whole. (Clipping
// the bar's painter to each band instead does not do: the style draws outside the clip.)
class TBandedScrollBarStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const int band = std::max(1, static_cast<int>(kBandLines / ratio));
        const QRect whole = option->rect;
        if (control != CC_ScrollBar || whole.height() <= band || !BandsMatch(*painter, ratio)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        const QRect wanted =
            painter->hasClipping() ? painter->clipBoundingRect().toAlignedRect() & whole : whole;
        QImage image(QSize(whole.width(), band) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        for (int top = whole.top(); top <= whole.bottom(); top += band) {
            if (top + band <= wanted.top() || top > wanted.bottom()) continue;
            image.fill(Qt::transparent);
            QPainter bandPainter(&image);
            bandPainter.setPen(painter->pen());
            bandPainter.setBrush(painter->brush());
            bandPainter.setFont(painter->font());
            bandPainter.setBackground(painter->background());
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.setOpacity(painter->opacity());
            bandPainter.translate(-whole.left(), -top);
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            bandPainter.end();
            painter->drawImage(QPoint(whole.left(), top), image);
        }
    }

private:
    static bool BandsMatch(const QPainter& painter, qreal ratio) {
        const auto whole = [](qreal v) { return v == std::floor(v); };
        const QTransform device = painter.deviceTransform();
        return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster &&
               (ratio == 1 || ratio == 2) && painter.transform().type() <= QTransform::TxTranslate &&
               device.type() <= QTransform::TxScale && device.m11() == ratio && device.m22() == ratio &&
               whole(device.dx()) && whole(device.dy());
    }

    static constexpr int kBandLines = 64;
};

// Whether the writer coloured anything: text, its ground, a paragraph's shading or a table's
// lines (black unless coloured). Such a description was made on a white page.
bool ColoursItsText(const QTextDocument& document, const QColor& linkColour) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) return true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const bool ownLink = f.isAnchor() && f.foreground().color() == linkColour;
            if ((f.hasProperty(QTextFormat::ForegroundBrush) && !ownLink) ||
                f.hasProperty(QTextFormat::BackgroundBrush))
                return true;
        }
    }
    const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    for (QTextFrame* frame : frames)
        if (auto* table = qobject_cast<QTextTable*>(frame))
            for (int r = 0; r < table->rows(); ++r)
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCellFormat f = table->cellAt(r, c).format().toTableCellFormat();
                    if (f.hasProperty(QTextFormat::BackgroundBrush) || f.topBorder() > 0 ||
                        f.bottomBorder() > 0 || f.leftBorder() > 0 || f.rightBorder() > 0)
                        return true;
                }
    return false;
}

} // namespace

TDescriptionView::TDescriptionView(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("InstRich"));
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only Fusion fills with gradients; another style is left as the application has it.
    QStyle* appStyle = QApplication::style();
    if (auto* proxy = qobject_cast<QProxyStyle*>(appStyle)) appStyle = proxy->baseStyle();
    const QString style = appStyle->name();
    if (QStyle* base = style.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
                           ? QStyleFactory::create(style)
                           : nullptr) {
        auto* banded = new TBandedScrollBarStyle(base);
        banded->setParent(this);
        verticalScrollBar()->setStyle(banded);
    }
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    connect(this, &QTextBrowser::anchorClicked, this, &TDescriptionView::OpenLink);
}

void TDescriptionView::LoadFromBytes(std::string_view rtf) {
    document()->setDocumentMargin(8);
    TFillOptions options;
    options.devicePixelRatio = devicePixelRatioF();
    LoadRtf(*document(), rtf, options);
    // Colours chosen on a white page keep it, whatever the desktop's palette (a dark one
    // would leave dark headings on a dark ground); an uncoloured description follows the
    // palette as every other text does.
    const QColor appLink = QGuiApplication::palette().color(QPalette::Link);
    setPalette(QPalette()); // the window's, as it comes from the desktop
    if (ColoursItsText(*document(), appLink)) {
        QPalette page = palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            page.setColor(group, QPalette::Base, Qt::white);
            page.setColor(group, QPalette::Text, Qt::black);
        }
        setPalette(page);
        // Links left unformatted took the palette's colour, which need not read on white.
        std::vector<std::pair<int, int>> links;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (f.isAnchor() && f.foreground().color() == appLink)
                    links.emplace_back(it.fragment().position(), it.fragment().length());
            }
        QTextCharFormat pageLink;
        pageLink.setForeground(QColor(0x00, 0x00, 0xEE));
        for (const auto& [position, length] : links) {
            QTextCursor cursor(document());
            cursor.setPosition(position);
            cursor.setPosition(position + length, QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(pageLink);
        }
    }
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
