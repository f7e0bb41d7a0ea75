// The compressor's view of the file system on this platform: stored names use "\",
// disk paths "/"; DOS attribute bytes and date-times map onto POSIX files; member
// names are confined below the target folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

std::string StoredToDisk(std::string name);
std::string DiskToStored(std::string path);

// The relative disk path a stored member name is expanded to: a leading "\" or drive
// is dropped and "." / ".." are resolved so that the result stays inside the target
// folder. Raises ECompLHAInvalidHeader for a name that climbs out or names nothing.
std::string ConfinedMemberPath(const std::string& storedName);

// The DOS attribute byte of a file: 0x01 read-only (its permissions let nobody write
// it), 0x02 hidden (name starting with "."), 0x10 directory, 0x20 regular file; -1 when
// it does not exist. Who asks does not matter: the attribute is the file's own.
int DosAttributes(const std::string& path);
// The DOS date-time of a regular file; false when there is no such file.
bool FileDosDateTime(const std::string& path, std::uint32_t& dateTime);
void SetFileDosDateTime(const std::string& path, std::uint32_t dateTime);
// On expansion only the read-only bit counts: it clears the write permissions. DOS
// knows programs by their name, this platform by the execute bit, which archives do
// not carry: a file that begins as a program ("#!" or an ELF image) may be executed
// by whoever may read it.
void ApplyDosAttributes(const std::string& path, int attributes);
// The process's umask, read without setting it. Not kept: a process may narrow it later.
unsigned ProcessUmask();
// On an open work file, before it takes the output's name: the rights a new file gets
// (0666 less umask, as ProcessUmask gave it), then ApplyDosAttributes's rules.
void GiveExpandedRights(int fd, int attributes, unsigned umask);
std::int64_t FileSize(const std::string& path);
bool SameFile(const std::string& a, const std::string& b);

// Creates a folder and its missing parents; raises EInOutError with the system's text.
// A drive ("C:") is never created.
void ForceDirectories(const std::string& folder);
// Free space for a file at path (in its folder) plus the size of the file if it exists;
// -1 when the system cannot tell.
std::int64_t AvailableSpace(const std::string& path);
bool IsWritableFolder(const std::string& folder);

// Replaces oldName by newName; raises ECompLHACouldNotRenameFile.
void ReplaceFile(const std::string& oldName, const std::string& newName);

struct TLeftOutFile {
    std::string path, reason;
};

// The files an entry with "*" or "?" stands for (see TCompLHA::Compress): names
// beginning with "." ignored, plain files that are not read-only only, "/S" recursing
// depth first. What matches but is left out is added to leftOut with the reason.
std::vector<std::string> FindMatchingFiles(const std::string& entry,
                                           std::vector<TLeftOutFile>* leftOut = nullptr);

// The folder part of a disk path including its "/", or "".
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

} // namespace qv
