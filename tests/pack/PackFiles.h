// A folder of manifest inputs for the pack tests.
#pragma once

#include "base/Streams.h"
#include "base/TempFiles.h"

#include <filesystem>
#include <random>
#include <string>

namespace qv::test {

inline std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// A path as one word of a shell command line (our paths hold no single quote).
inline std::string Q(const std::string& s) {
    return "'" + s + "'";
}

// Writes a complete set of inputs and a manifest into a fresh folder.
class TPackFolder {
public:
    TPackFolder() : dir_(CreateFolder()) {
        Put("description.rtf", "{\\rtf1\\ansi {\\b Tessarn Atlas} maps your trails.}");
        Put("logo.bmp", "BM" + RandomBytes(300, 1));
        Put("full.lzh", RandomBytes(4093, 2)); // not a multiple of 8
        Put("full.items", "atlas.sh\r\nREADME.txt\r\n");
        Put("demo.lzh", RandomBytes(2000, 3));
        Put("demo.items", "atlas-demo.sh\n");
        Put("stub", std::string(5000, 'S'));
        manifest =
            "[Product]\nProductName = Tessarn Atlas\nPrice = 19.50\nCompanyName = Kestrune\n"
            "FullAction = 3\nDemoAction = 1\nPreviewMode = no\nPaymentMethods = 0x1F\nOrderMethods = 7\n"
            "RequiredSpace = 250000\nKey = Kestrune-Key-01\n"
            "[Files]\nDescription = description.rtf\nLogo = logo.bmp\nFullArchive = full.lzh\n"
            "FullItems = full.items\nDemoArchive = demo.lzh\nDemoItems = demo.items\n";
    }
    ~TPackFolder() { RemoveTreeQuietly(dir_); }

    std::string Put(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir_ + name, bytes);
        return dir_ + name;
    }
    std::string Path(const std::string& name) const { return dir_ + name; }
    // Writes a file below the folder, making its parent folders.
    std::string PutTree(const std::string& name, const std::string& bytes) {
        const auto slash = name.rfind('/');
        if (slash != std::string::npos) std::filesystem::create_directories(dir_ + name.substr(0, slash));
        return Put(name, bytes);
    }
    // The manifest with its packages taken from the folders pkg/ and demo/ rather than archives.
    void UseFolders(const std::string& extra = {}) {
        const std::string files = "FullArchive = full.lzh\nFullItems = full.items\nDemoArchive = demo.lzh\n"
                                  "DemoItems = demo.items\n";
        manifest.replace(manifest.find(files), files.size(), "FullFolder = pkg\nDemoFolder = demo\n" + extra);
    }
    std::string WriteManifest() { return Put("product.manifest", manifest); }

    std::string manifest;

private:
    static std::string CreateFolder() {
        std::string templ = TempFolder() + "packtest-XXXXXX";
        return std::string(::mkdtemp(templ.data())) + "/";
    }
    std::string dir_;
};

} // namespace qv::test
