// Card numbers and passwords in memory: overwritten once the program is done with
// them, and never written into a core dump.
#pragma once

#include <string>

namespace qv {

// Overwrites the text's bytes (a store the compiler may not drop) and empties it.
void Wipe(std::string& secret);

// A text held only while needed: wiped when it goes.
struct TWipedText {
    std::string Text;
    ~TWipedText() { Wipe(Text); }
};

// A crash of a process that holds such secrets must not leave them on disk in a
// core file, nor may another process of the user read its memory. Lasts until exec.
void KeepOutOfCoreDumps();

} // namespace qv
