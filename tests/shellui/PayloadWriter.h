// Builds payload files for the screen and program tests: a stub followed by the
// description, logo, item lists and archives, and the footer. Archives are made
// by the system's LHA program and the full one enciphered by openssl, both peers.
#pragma once

#include "shell/PayloadFooter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct TPayloadParts {
    std::string stub = "STUB";
    std::string text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 A product.\\par}";
    std::string logo; // bitmap bytes; empty for none
    std::string fullList, demoList;
    int fullItemCount = -1, demoItemCount = -1; // -1: the lists' line counts
    std::string fullArchive, demoArchive;       // plain LHA archives
    std::string key = "Kq7#pLm2Xv9!tRw4";       // 16 characters: openssl takes it as it is
    bool scramble = true;
    // Footer fields by name: ProductName, Price, OrderMethods ...
    std::vector<std::pair<std::string, std::string>> fields;
};

// Writes the payload to path (mode 0755) and returns its bytes.
std::string WritePayload(const TPayloadParts& parts, const std::string& path);

// An LHA archive ("-lh5-", level 0, by jlha, whose level-1 headers carry an OS byte the reader refuses) of
// the files under folder, named as given.
std::string MakeArchive(const std::string& folder, const std::vector<std::string>& names);

// A new empty folder under the test's temporary folder.
std::string NewFolder(const std::string& name);
void WriteText(const std::string& path, const std::string& bytes, bool executable = false);
std::string ReadText(const std::string& path);
// Runs a shell command; its exit status.
int Run(const std::string& command);

// A 24-bit Windows bitmap of the given size with a simple pattern.
std::string MakeBitmap(int width, int height);

} // namespace qvtest
