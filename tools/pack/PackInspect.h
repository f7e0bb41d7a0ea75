// Reading a built payload back: its fields, sections and item lists, and its archives.
#pragma once

#include "base/Seams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv {
class TInfile;
}

namespace qv::pack {

// Turns the reader's boxes into the tool's errors: keeps the last box's text.
class TBoxCatcher {
public:
    TBoxCatcher();
    ~TBoxCatcher();
    TBoxCatcher(const TBoxCatcher&) = delete;
    TBoxCatcher& operator=(const TBoxCatcher&) = delete;
    std::string last;

private:
    SeamFunctions previous_;
};

// Raises EPackError when file is a folder: it opens, but reads as no payload.
void RefuseFolder(const std::string& file);

struct TSection {
    const char* name;
    std::int64_t offset, size;
};

// Where the footer says each section lies, in file order, the footer last.
std::vector<TSection> Sections(const TInfile& in);

// The inspection of a payload as text or JSON; raises EPackError for a file that is no usable payload.
std::string InspectPayload(const std::string& file, bool json);

// Writes the demo or the (deciphered) full archive as an installation would have it; raises EPackError.
void ExtractPayloadArchive(const std::string& file, bool demo, const std::string& out);

} // namespace qv::pack
