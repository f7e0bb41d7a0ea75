// The names screen readers give the program's windows: each window is read out by
// its title as the title bar shows it, which ends with the product's name (the
// application's display name).
#pragma once

#include <QString>

namespace qv {

// The title as the window system shows it.
QString ShownTitle(const QString& title);

// From now on every window's accessible name follows its shown title, also for
// windows made later and titles changed later (message boxes, file dialogs too);
// the application is named by the display name as well.
void FollowWindowTitles();

} // namespace qv
