// What the fuzz targets that reach Qt share: an application on the offscreen platform, and the
// limits every run holds to unless the command line sets its own (the bounds of the picture
// decoder keep memory and time per input well inside them): 512 MB in all, no single allocation
// over 64 MB, 5 seconds and 64 KiB per input. Include it in one source file of a target.
#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qv::fuzz {

inline void SetUp(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "fuzz";
    static char* qtArgv[] = {name, nullptr};
    static QGuiApplication app(qtArgc, qtArgv);

    static std::vector<std::string> added;
    static std::vector<char*> args;
    auto has = [&](const char* flag) {
        for (int i = 1; i < *argc; ++i)
            if (std::strncmp((*argv)[i], flag, std::strlen(flag)) == 0) return true;
        return false;
    };
    for (const char* flag : {"-rss_limit_mb=", "-malloc_limit_mb=", "-timeout=", "-max_len="})
        if (!has(flag))
            added.push_back(std::string(flag) + (std::strcmp(flag, "-timeout=") == 0   ? "5"
                                                 : std::strcmp(flag, "-max_len=") == 0 ? "65536"
                                                                                       : "512"));
    if (added.empty()) return;
    args.assign(*argv, *argv + *argc);
    for (std::string& a : added) args.push_back(a.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
}

} // namespace qv::fuzz

// Freed memory that AddressSanitizer holds back to catch late uses counts in the process's size;
// a smaller hold keeps the memory limit about the code under test.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

// The font configuration library keeps its caches to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
