#include "shell/ui/ControlsBridge.h"

#include "shell/ui/QtSeams.h"

#include <QPainter>
#include <QTextEdit>
#include <QWidget>

namespace qv {

namespace {

// Text of an RTF document without its formatting, for a plain view.
std::string RtfPlainText(const std::string& rtf) {
    std::string out;
    int depth = 0, skipDepth = -1;
    for (std::size_t i = 0; i < rtf.size();) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            ++i;
            if (skipDepth < 0 && i < rtf.size() && rtf[i] == '\\') {
                std::size_t j = i + 1;
                while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
                const std::string word = rtf.substr(i + 1, j - i - 1);
                if (rtf.compare(i, 2, "\\*") == 0 || word == "fonttbl" || word == "colortbl" ||
                    word == "stylesheet" || word == "info" || word == "pict")
                    skipDepth = depth;
            }
            continue;
        }
        if (c == '}') {
            if (depth == skipDepth) skipDepth = -1;
            --depth;
            ++i;
            continue;
        }
        if (c == '\\' && i + 1 < rtf.size()) {
            const char n = rtf[i + 1];
            if (n == '\'' && i + 3 < rtf.size()) {
                if (skipDepth < 0) out += static_cast<char>(std::stoi(rtf.substr(i + 2, 2), nullptr, 16));
                i += 4;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(n))) {
                if (skipDepth < 0 && (n == '\\' || n == '{' || n == '}')) out += n;
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
            const std::string word = rtf.substr(i + 1, j - i - 1);
            while (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j])))) ++j;
            if (j < rtf.size() && rtf[j] == ' ') ++j;
            if (skipDepth < 0) {
                if (word == "par" || word == "line")
                    out += '\n';
                else if (word == "tab")
                    out += '\t';
            }
            i = j;
            continue;
        }
        if (skipDepth < 0 && c != '\r' && c != '\n') out += c;
        ++i;
    }
    return out;
}

class TSloganLabel : public QWidget {
public:
    TSloganLabel(QWidget* parent, const QString& caption) : QWidget(parent) {
        QFont f("Arial");
        f.setPixelSize(12);
        setFont(f);
        SetCaption(caption);
    }
    void SetCaption(const QString& caption) {
        caption_ = caption;
        shown_ = QString(caption).replace("&&", "&");
        updateGeometry();
        update();
    }
    const QString& Caption() const { return caption_; }
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(shown_) + 2, m.height() + 1};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        const QRect r = rect().adjusted(0, 0, -1, -1);
        p.setPen(Qt::white);
        p.drawText(r.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter, shown_);
        p.setPen(Qt::black);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown_);
    }

private:
    QString caption_, shown_;
};

} // namespace

QWidget* NewDescriptionView(QWidget* parent, const char* name) {
    auto* view = new QTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return view;
}

void LoadDescription(QWidget* view, const std::string& rtf) {
    static_cast<QTextEdit*>(view)->setPlainText(FromAnsi(RtfPlainText(rtf)));
}

QWidget* NewEffectLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new TSloganLabel(parent, caption);
    label->setObjectName(name);
    return label;
}

void SetEffectCaption(QWidget* label, const QString& caption) {
    static_cast<TSloganLabel*>(label)->SetCaption(caption);
}

QString EffectCaption(const QWidget* label) {
    return static_cast<const TSloganLabel*>(label)->Caption();
}

} // namespace qv
