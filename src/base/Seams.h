// The narrow seams through which the core reaches the screen and the shell. The
// program installs Qt-backed implementations at start-up; without them boxes
// answer their default button, ProcessMessages does nothing and the shell does
// nothing. Tests install a TRecordingSeams.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace qv {

// Modal results shared by boxes and dialogs.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrBack = 16,
    mrFax = 20,
    mrSaveEmail = 21,
    mrMail = 22,
    mrEmailNow = 23,
    mrPhone = 24,
};

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
// What a box's text and caption are written in: the core's Windows-1252, or UTF-8
// for a text that names files, which must show as the user sees them.
enum class BoxText { Ansi, Utf8 };

struct BoxRequest {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
    BoxText encoding = BoxText::Ansi;
};

// The result a box gives when nobody answers it.
int DefaultAnswer(BoxButtons buttons);

// A message box; returns the modal result of the button pressed.
int MessageDlg(const BoxRequest& request);
// One OK button; kind 0 information, 1 warning, 2 error, anything else no icon.
void ShowBox(const std::string& text, const std::string& caption, int kind);
// The same for a UTF-8 text and caption.
void ShowBoxUtf8(const std::string& text, const std::string& caption, int kind);
BoxIcon BoxIconOfKind(int kind);
// Services the user-interface event queue once.
void ProcessMessages();
// Opens a folder, a document or an address with the shell's "open" verb.
bool ShellOpen(const std::string& target);
// Starts a program (or opens a document) with a working folder; show mode as the caller passes it.
bool ShellRun(const std::string& file, const std::string& parameters, const std::string& folder,
              int showMode);

struct SeamFunctions {
    std::function<int(const BoxRequest&)> messageDlg;
    std::function<void()> processMessages;
    std::function<bool(const std::string&)> shellOpen;
    std::function<bool(const std::string& file, const std::string& parameters, const std::string& folder,
                       int showMode)>
        shellRun;
};

// Installs new seams (missing members keep the quiet defaults); returns the previous ones.
SeamFunctions InstallSeams(SeamFunctions seams);

// Records every box and shell call and answers boxes from a queue, for tests.
// Installs itself on construction and restores the previous seams on destruction.
class TRecordingSeams {
public:
    struct Shell {
        std::string file, parameters, folder;
        int showMode;
    };

    TRecordingSeams();
    ~TRecordingSeams();
    TRecordingSeams(const TRecordingSeams&) = delete;
    TRecordingSeams& operator=(const TRecordingSeams&) = delete;

    std::vector<BoxRequest> boxes;
    std::deque<int> answers; // taken in order by boxes that ask; when empty they get their default answer
    std::vector<std::string> opened;
    std::vector<Shell> started;
    int processMessagesCalls = 0;
    std::function<void()> onProcessMessages; // runs inside ProcessMessages (cancel from a "user")

private:
    SeamFunctions previous_;
};

} // namespace qv
