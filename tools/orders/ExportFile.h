// An export file written whole or not at all: the text goes to a new file beside
// the target, created owner-only, which then replaces the target in one step
// (a link at the target is replaced, never followed). A pipe, a device or
// standard output is written into instead.
#pragma once

#include <cstdio>
#include <string>

namespace qv {

// Raises Exception when the file could not be written there: the target is a
// folder or a read-only file, or its folder is missing or closed to us; with
// card numbers (`cards`), also when it belongs to another user, or is written
// into in place (a pipe, a device, standard output) and others may read it.
// Checked before a long read.
void CheckExportTarget(const std::string& path, bool cards = false);

// Removes the unfinished export files when the program is interrupted
// (SIGINT, SIGTERM, SIGHUP), then dies of the signal as it would have.
void RemoveExportsOnSignals();

class TExportFile {
public:
    // Raises Exception when the target is a folder or its folder cannot take a file,
    // or, `ownerOnly` (card numbers), as CheckExportTarget says.
    TExportFile(const std::string& path, bool ownerOnly);
    ~TExportFile(); // without Commit the target stays as it was
    TExportFile(const TExportFile&) = delete;
    TExportFile& operator=(const TExportFile&) = delete;

    std::FILE* Stream() { return file_; }
    // Raises Exception when the text could not be written whole.
    void Commit();

private:
    std::string path_, temp_;
    std::FILE* file_ = nullptr;
    bool ownerOnly_;
    int slot_ = -1;
};

} // namespace qv
