// Reads a printout back as a vendor would: poppler's pdftoppm makes pictures of
// its pages and zbarimg reads the bar codes on them.
#pragma once

#include "base/TempFiles.h"
#include "support/Command.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::test {

struct TPrintoutScan {
    int pages = 0;
    std::vector<std::string> codes; // every code read, sorted; codes of empty texts left out
};

// Where the printout is read: a scanner in grey, or a fax in black and white,
// in fine or standard mode (204 dots an inch across, 98 down).
struct TScanResolution {
    int dotsX, dotsY;
    bool blackAndWhite = false;
};
inline std::string Name(TScanResolution r) {
    return std::to_string(r.dotsX) + "x" + std::to_string(r.dotsY) + " dpi" + (r.blackAndWhite ? " b/w" : "");
}
constexpr TScanResolution kPrinterScan{300, 300};

// Scans every page, by default at 300 dots per inch; the first page's picture
// at 100 goes to picturePath when one is given.
inline TPrintoutScan ScanPrintout(const std::string& pdf, const std::string& picturePath = {},
                                  TScanResolution at = kPrinterScan) {
    TPrintoutScan scan;
    const std::string dir = CreateUniqueFile(TempFolder(), "scan") + ".d";
    std::filesystem::create_directory(dir);
    if (RunCommand("pdftoppm -rx " + std::to_string(at.dotsX) + " -ry " + std::to_string(at.dotsY) +
                   (at.blackAndWhite ? " -mono " : " -gray -png ") + ShellQuote(pdf) + " " +
                   ShellQuote(dir + "/page"))
            .status != 0)
        return scan;
    std::vector<std::string> pages;
    for (const auto& e : std::filesystem::directory_iterator(dir)) pages.push_back(e.path().string());
    std::sort(pages.begin(), pages.end());
    scan.pages = static_cast<int>(pages.size());
    for (const auto& page : pages) {
        const auto r =
            RunCommand("zbarimg -q --raw --nodbus -Sdisable -Scode128.enable " + ShellQuote(page), true);
        std::size_t start = 0;
        for (std::size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            if (nl > start) scan.codes.push_back(r.out.substr(start, nl - start));
    }
    std::sort(scan.codes.begin(), scan.codes.end());
    if (!picturePath.empty()) {
        std::filesystem::create_directories(std::filesystem::path(picturePath).parent_path());
        RunCommand("pdftoppm -r 100 -png -singlefile -f 1 -l 1 " + ShellQuote(pdf) + " " +
                   ShellQuote(picturePath.substr(0, picturePath.size() - 4)));
    }
    std::filesystem::remove_all(dir);
    DeleteFileQuietly(dir.substr(0, dir.size() - 2));
    return scan;
}

// The non-empty texts, sorted, as ScanPrintout reports them.
inline std::vector<std::string> Expected(std::vector<std::string> texts) {
    std::erase(texts, std::string());
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace qv::test
