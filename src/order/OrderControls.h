// Small controls of the order screens: an edit that reports being entered and
// left, an up/down pair with its own position, a multi-line box with a length
// limit, and the conversion of the core's Windows-1252 text.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

class QLabel;
class QToolButton;

namespace qv {

QString FromCp1252(std::string_view text);
// Characters Windows-1252 cannot show become "?".
std::string ToCp1252(const QString& text);
// The first character of a text that Windows-1252 cannot show; empty when there is none.
QString FirstUncarried(const QString& text);

// The label names its field: Alt and the label's underlined letter move to the field, and a
// screen reader reads the label with the field (a list it names through their relation:
// on Linux a list's own name is its entry).
void LabelField(QLabel* label, QWidget* field);
// A caption as it shows: "&&" is one ampersand, a lone "&" only marks the underlined letter.
QString WithoutMnemonic(const QString& caption);

// Keeps a one-line entry on one line: line breaks pasted in become blanks, as
// each entry has its own line in the order document; upper case on demand.
class TLineValidator : public QValidator {
public:
    explicit TLineValidator(QObject* parent, bool upperCase = false);
    State validate(QString& input, int& pos) const override;

private:
    bool upperCase_;
};

// A line edit with OnEnter and OnExit, run when the focus moves in or out within
// its window (not when the window itself is activated or left).
class TEdit : public QLineEdit {
public:
    explicit TEdit(QWidget* parent, const char* name, int maxLength = 32767);
    std::function<void()> OnEnter, OnExit;
    // Forces what is typed to upper case.
    void SetUpperCase();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A multi-line box that keeps at most MaxLength characters; Lines are its paragraphs.
class TMemo : public QPlainTextEdit {
public:
    TMemo(QWidget* parent, const char* name, int maxLength = -1);
    int MaxLength;
    QString Line(int index) const; // empty when absent
    // The lines joined by CR LF, as Windows-1252.
    std::string AnsiText() const;
    // The height that shows so many whole lines and no part of another.
    int WholeLinesHeight(int lines) const;
    // Takes the height of as many whole lines as fit in `height` (one at least), so
    // that no line shows cut off at the foot.
    void FitWholeLines(int height);
};

// An up/down pair with a position between Min and Max and no wrap-around. OnClick
// runs for a press that moved the position, with +1 or -1. A screen reader meets it as
// one spin button named by its label, whose value is what the label Shows shows.
class TUpDown : public QWidget {
public:
    TUpDown(QWidget* parent, const char* name, int min, int max, int position);
    int Min, Max;
    int Position() const { return position_; }
    void SetPosition(int position);
    void Press(int delta);
    std::function<void(int delta)> OnClick;
    QLabel* Shows = nullptr;
    QToolButton* UpBtn;
    QToolButton* DownBtn;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int position_;
};

} // namespace qv
