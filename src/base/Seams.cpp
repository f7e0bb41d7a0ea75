/*
 * Routes every box and shell call through one process-wide SeamFunctions, held in a static inside
 * Current(). Each wrapper calls the installed function when there is one, and otherwise falls back
 * to its quiet default. InstallSeams swaps the whole set and hands back the old one.
 * TRecordingSeams uses that pair to install itself and to put the previous set back when it is
 * destroyed.
 */
#include "base/Seams.h"

namespace qv {

namespace {

SeamFunctions& Current() {
    static SeamFunctions seams;
    return seams;
}

} // namespace

int DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
    case BoxButtons::Ok:
    case BoxButtons::OkCancel:
        return mrOk;
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel:
        return mrYes;
    }
    // Reached only for a value outside the four named buttons, since every case returns.
    return mrOk;
}

int MessageDlg(const BoxRequest& request) {
    auto& f = Current().messageDlg;
    // With no installed function, the box is never shown. It answers as if its default button were
    // pressed: OK for Ok and OkCancel, Yes for YesNo and YesNoCancel.
    return f ? f(request) : DefaultAnswer(request.buttons);
}

BoxIcon BoxIconOfKind(int kind) {
    switch (kind) {
    case 0:
        return BoxIcon::Information;
    case 1:
        return BoxIcon::Warning;
    case 2:
        return BoxIcon::Error;
    default:
        return BoxIcon::None;
    }
}

void ShowBox(const std::string& text, const std::string& caption, int kind) {
    // The encoding keeps its default, Ansi, so text and caption are taken as Windows-1252.
    MessageDlg({text, caption, BoxIconOfKind(kind), BoxButtons::Ok});
}

void ShowBoxUtf8(const std::string& text, const std::string& caption, int kind) {
    MessageDlg({text, caption, BoxIconOfKind(kind), BoxButtons::Ok, BoxText::Utf8});
}

void ProcessMessages() {
    if (auto& f = Current().processMessages) f();
}

bool ShellOpen(const std::string& target) {
    auto& f = Current().shellOpen;
    return f ? f(target) : false;
}

bool ShellRun(const std::string& file, const std::string& parameters, const std::string& folder,
              int showMode) {
    auto& f = Current().shellRun;
    return f ? f(file, parameters, folder, showMode) : false;
}

// Members left empty in seams fall back to the defaults, since each wrapper tests its own function
// before calling it.
SeamFunctions InstallSeams(SeamFunctions seams) {
    SeamFunctions previous = Current();
    Current() = std::move(seams);
    return previous;
}

TRecordingSeams::TRecordingSeams() {
    // The lambdas capture this, so they write into this object for as long as they stay installed.
    // The destructor puts the previous set back before the members go away. Nested recorders must
    // be destroyed in reverse order of construction.
    previous_ = InstallSeams({
        [this](const BoxRequest& r) {
            boxes.push_back(r);
            // A box with only OK never takes an answer from the queue, so queued answers go only
            // to boxes with a choice. Example: with answers {mrNo}, an OK box gets mrOk and the
            // next YesNo box gets mrNo.
            if (r.buttons == BoxButtons::Ok || answers.empty()) return DefaultAnswer(r.buttons);
            const int a = answers.front();
            answers.pop_front();
            return a;
        },
        [this] {
            ++processMessagesCalls;
            if (onProcessMessages) onProcessMessages();
        },
        [this](const std::string& target) {
            // Shell calls are recorded and report success without running anything.
            opened.push_back(target);
            return true;
        },
        [this](const std::string& file, const std::string& parameters, const std::string& folder,
               int showMode) {
            started.push_back({file, parameters, folder, showMode});
            return true;
        },
    });
}

TRecordingSeams::~TRecordingSeams() {
    InstallSeams(std::move(previous_));
}

} // namespace qv
