// The Qt side of the seams: message boxes, event servicing and the shell, the
// conversion of the core's Windows-1252 text, and the automation switches
// QUORVEL_BOXES=stderr and QUORVEL_SHELL=stderr used by scripts.
#pragma once

#include "base/Seams.h"

#include <QString>
#include <string>
#include <string_view>

class QWidget;

namespace qv {

// Installs the Qt-backed seams. With QUORVEL_BOXES=stderr every box writes
// "caption: text" as one line to standard error and answers its default button;
// with QUORVEL_SHELL=stderr shell requests are written there instead of run.
void InstallQtSeams();

// Windows-1252 (the core's 8-bit text) to and from Qt text.
QString FromAnsi(std::string_view text);
std::string ToAnsi(const QString& text);

// The one-line form of a box for standard error.
std::string BoxLine(const std::string& caption, const std::string& text);

// The box, the open and the run that the seams perform.
int QtMessageDlg(const std::string& text, const std::string& caption, int icon, int buttons,
                 BoxText encoding = BoxText::Ansi);
bool QtShellOpen(const std::string& target);
bool QtShellRun(const std::string& file, const std::string& parameters, const std::string& folder);

} // namespace qv
