/*
 * Supplies the order form's Qt controls and the bridge between QString and Windows-1252 byte
 * strings. ToCp1252 and FirstUncarried map text to single Windows-1252 bytes one code point at a
 * time, after composing accents. TEdit and TMemo add length limits, line-break handling and focus
 * callbacks to Qt's editors. TUpDown is an arrow pair whose every path (buttons, arrow keys and
 * the accessibility actions) goes through Press, which alone moves the position, calls OnClick and
 * reports the new value to assistive tools.
 */
#include "order/OrderControls.h"

#include "base/Cp1252.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <cmath>
#include <optional>

namespace qv {

QString FromCp1252(std::string_view text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}

namespace {

std::optional<char> Cp1252Byte(char32_t c) {
    // A code point counts only if it converts to exactly one byte; anything else yields nothing.
    const auto b = Utf8ToCp1252(QString::fromUcs4(&c, 1).toStdString());
    if (b && b->size() == 1) return (*b)[0];
    return std::nullopt;
}

} // namespace

// Text pasted from some systems spells "ë" as "e" plus a combining accent; the
// composed form is the one Windows-1252 carries.
std::string ToCp1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4())
        out += Cp1252Byte(c).value_or('?');
    return out;
}

QString FirstUncarried(const QString& text) {
    for (const char32_t c : text.normalized(QString::NormalizationForm_C).toUcs4())
        if (!Cp1252Byte(c)) return QString::fromUcs4(&c, 1);
    return {};
}

QString WithoutMnemonic(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    // A lone '&' is dropped and "&&" becomes "&"; for example "&Name && Title" gives "Name &
    // Title", and a trailing '&' is dropped too.
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            out += caption[i];
        else if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
            out += caption[++i];
    }
    return out;
}

void LabelField(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    // A list that takes typed text has the focus in its line, which the label names too.
    if (auto* combo = qobject_cast<QComboBox*>(field); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(WithoutMnemonic(label->text()));
}

namespace {

bool WithinWindow(const QFocusEvent* event) {
    // Switching to another window and back, or a popup closing, does not count as entering or
    // leaving the field, so OnEnter and OnExit run only for moves within the window.
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace

TLineValidator::TLineValidator(QObject* parent, bool upperCase) : QValidator(parent), upperCase_(upperCase) {}

QValidator::State TLineValidator::validate(QString& input, int& pos) const {
    const auto isBreak = [&](qsizetype i) { return input[i] == '\r' || input[i] == '\n'; };
    qsizetype first = 0, last = input.size();
    while (first < last && isBreak(first)) ++first;
    while (last > first && isBreak(last - 1)) --last;
    // Breaks at either end go; a run of them inside (a CR LF pair) is one blank.
    QString out;
    out.reserve(input.size());
    int newPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        // Condition order matters: for a break at index 0, i < first or i >= last already holds,
        // so isBreak(i - 1) is never read out of range. For "\r\nab\r\ncd\n" the leading pair and
        // the final '\n' drop, the inner '\r' becomes a blank and its '\n' drops, giving "ab cd".
        const bool drop = isBreak(i) && (i < first || i >= last || isBreak(i - 1));
        if (drop) {
            // The cursor moves left once for each dropped character before it, so it stays between
            // the same characters.
            if (i < pos) --newPos;
        } else {
            out += isBreak(i) ? QChar(' ') : input[i];
        }
    }
    input = upperCase_ ? out.toUpper() : out;
    pos = newPos;
    // The validator rewrites the text instead of refusing it, so every input is accepted.
    return Acceptable;
}

TEdit::TEdit(QWidget* parent, const char* name, int maxLength) : QLineEdit(parent) {
    setObjectName(name);
    setMaxLength(maxLength);
    // The validator is parented to the edit, so it is deleted with it; SetUpperCase swaps in an
    // upper-casing one.
    setValidator(new TLineValidator(this));
}

void TEdit::SetUpperCase() {
    setValidator(new TLineValidator(this, true));
}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (OnEnter && WithinWindow(event)) OnEnter();
}

void TEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (OnExit && WithinWindow(event)) OnExit();
}

TMemo::TMemo(QWidget* parent, const char* name, int maxLength)
    : QPlainTextEdit(parent), MaxLength(maxLength) {
    setObjectName(name);
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // A negative MaxLength means no limit.
        if (MaxLength < 0) return;
        const QString text = toPlainText();
        if (text.size() <= MaxLength) return;
        // Typed or pasted past the limit: keep the first MaxLength characters.
        QTextCursor cursor(document());
        // Removing the excess fires textChanged again, but the text then has exactly MaxLength
        // characters, so the handler returns at once.
        cursor.setPosition(MaxLength);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        moveCursor(QTextCursor::End);
    });
}

QString TMemo::Line(int index) const {
    // Lines here are the document's blocks, that is paragraphs, not wrapped screen lines; an index
    // out of range gives an empty string.
    const QTextBlock block = document()->findBlockByNumber(index);
    return block.isValid() ? block.text() : QString();
}

int TMemo::WholeLinesHeight(int lines) const {
    // A line of a plain text box is its font's height, rounded up; the text starts
    // below the document's margin.
    const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
    // For example a font height of 15.2 rounds to 16; with a frame of 1 and a margin of 4, three
    // lines need 2 + 4 + 48 = 54 pixels.
    return 2 * frameWidth() + static_cast<int>(std::ceil(document()->documentMargin())) + lines * line;
}

void TMemo::FitWholeLines(int height) {
    int lines = 1;
    while (WholeLinesHeight(lines + 1) <= height) ++lines;
    setFixedHeight(WholeLinesHeight(lines));
}

std::string TMemo::AnsiText() const {
    std::string text = ToCp1252(toPlainText());
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        // Each "\n" becomes "\r\n" in the returned bytes.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

namespace {

// What the pair steps, as its label shows it; its own position where it has none.
int ShownValue(const TUpDown* upDown) {
    bool number = false;
    const int shown = upDown->Shows ? upDown->Shows->text().toInt(&number) : 0;
    // The label's number is preferred because OnClick may show a value other than the position; a
    // missing or non-numeric label falls back to Position().
    return number ? shown : upDown->Position();
}

// The pair as one spin button: its arrows take no focus, so they are no controls of their own.
class TUpDownAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit TUpDownAccessible(TUpDown* upDown) : QAccessibleWidget(upDown, QAccessible::SpinBox) {}

    TUpDown* UpDown() const { return static_cast<TUpDown*>(widget()); }
    int Value() const { return ShownValue(UpDown()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return QString::number(Value());
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    void doAction(const QString& action) override {
        if (action == increaseAction())
            UpDown()->Press(+1);
        else if (action == decreaseAction())
            UpDown()->Press(-1);
        else
            QAccessibleWidget::doAction(action);
    }

    QVariant currentValue() const override { return Value(); }
    void setCurrentValue(const QVariant& value) override {
        // Stepped there as the arrows would, so that whatever they do on the way is done.
        const int target = value.toInt();
        // Each step goes through Press, so OnClick runs as for a click; the loop is bounded by the
        // range size and stops early once Press no longer moves the position, as at a limit.
        for (int i = 0; i <= UpDown()->Max - UpDown()->Min && Value() != target; ++i) {
            const int before = UpDown()->Position();
            UpDown()->Press(target > Value() ? +1 : -1);
            if (UpDown()->Position() == before) break;
        }
    }
    QVariant maximumValue() const override { return UpDown()->Max; }
    QVariant minimumValue() const override { return UpDown()->Min; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* UpDownAccessible(const QString& key, QObject* object) {
    // Only the "QWidget" key is answered, and the cast decides whether the object is a TUpDown;
    // for any other object the factory returns nullptr.
    if (key != QLatin1String("QWidget")) return nullptr;
    auto* upDown = dynamic_cast<TUpDown*>(object);
    return upDown ? new TUpDownAccessible(upDown) : nullptr;
}

} // namespace

TUpDown::TUpDown(QWidget* parent, const char* name, int min, int max, int position)
    : QWidget(parent), Min(min), Max(max), position_(position) {
    // A function-local static runs its initializer once, so the factory is installed at the first
    // TUpDown and not again.
    static const bool accessible = (QAccessible::installFactory(UpDownAccessible), true);
    (void)accessible;
    setObjectName(name);
    UpBtn = new QToolButton(this);
    UpBtn->setObjectName("UpBtn");
    UpBtn->setArrowType(Qt::UpArrow);
    DownBtn = new QToolButton(this);
    DownBtn->setObjectName("DownBtn");
    DownBtn->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {UpBtn, DownBtn}) {
        // Holding an arrow repeats its clicked signal, and so repeats Press.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    setFocusPolicy(Qt::StrongFocus); // the arrow keys work it too
    connect(UpBtn, &QToolButton::clicked, this, [this] { Press(+1); });
    connect(DownBtn, &QToolButton::clicked, this, [this] { Press(-1); });
}

void TUpDown::SetPosition(int position) {
    // Clamps into Min..Max without calling OnClick or sending an accessibility event.
    position_ = position < Min ? Min : position > Max ? Max : position;
}

void TUpDown::Press(int delta) {
    const int moved = position_ + delta;
    // A press that would leave Min..Max does nothing at all, not even OnClick.
    if (moved < Min || moved > Max) return;
    position_ = moved;
    if (OnClick) OnClick(delta);
    if (QAccessible::isActive()) {
        // Sent after OnClick, so the value read from the label is the one OnClick has just shown.
        QAccessibleValueChangeEvent changed(this, ShownValue(this));
        QAccessible::updateAccessibility(&changed);
    }
}

void TUpDown::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up)
        Press(+1);
    else if (event->key() == Qt::Key_Down)
        Press(-1);
    else
        QWidget::keyPressEvent(event);
}

void TUpDown::resizeEvent(QResizeEvent*) {
    // An odd height gives the extra pixel to the down arrow; 21 splits into 10 and 11.
    const int half = height() / 2;
    UpBtn->setGeometry(0, 0, width(), half);
    DownBtn->setGeometry(0, half, width(), height() - half);
}

} // namespace qv
