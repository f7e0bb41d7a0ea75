// The face fontconfig puts in the place of one this machine lacks ("Arial" gives
// "Liberation Sans"). Qt finds the same face for a missing one, but only after sorting
// every installed font by its likeness, a few milliseconds a face at start-up.
#pragma once

#include <QString>

namespace qv {

// Empty where the face is installed (under any of its names), fontconfig offers nothing,
// or the process has no fontconfig loaded (another platform's font database).
QString FontStandIn(const QString& family);

// Whether the process has fontconfig loaded.
bool HasFontconfig();

// Reads fontconfig's configuration, as the first font asked for would: some 6 ms of
// parsing, which may run on another thread while Qt starts. Thread-safe; nothing where
// the process has no fontconfig.
void LoadFontconfig();

} // namespace qv
