/*
 * Reads the payload appended to the program file. Open reads the footer from the file's tail, and
 * the footer's fields then locate the text, the logo after it and the item lists after the logo.
 * The descriptor stays open between calls, and each loader seeks to its own offset, so after a
 * successful Open they may run in any order. Loaders that fail close the file and raise
 * EInfileError with user-facing text, while Open shows a box instead. DecipherBuffer turns chunks
 * of the full archive into plain bytes through the cipher the caller keyed with SetupCipher.
 */
#include "shell/Infile.h"

#include "base/Seams.h"
#include "base/Streams.h"
#include "base/TempFiles.h"
#include "shell/Blowfish.h"
#include "base/FdIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

using fdio::ReadFull;
using fdio::SizeOf;

namespace {

constexpr int kErrorBox = 2;

} // namespace

std::string FullArchiveIVText(const std::string& key) {
    // A key shorter than eight characters reads zero bytes past its end, as the footer's slot holds.
    const auto at = [&](std::size_t i) { return i < key.size() ? key[i] : '\0'; };
    // Always four characters: "abcdefgh" gives "dbeh", and "abc" gives a zero byte, "b" and two
    // zero bytes.
    return std::string{at(3), at(1), at(4), at(7)};
}

void SetupCipher(TBlowfish& blowfish, const std::string& key) {
    blowfish.InitKey(key);
    blowfish.SetIV(FullArchiveIVText(key));
    blowfish.SetStringMode(smNormal);
    blowfish.SetCipherMode(cmCBC);
}

TInfile::TInfile(TPath programFile, TPath shownName)
    : programFile_(std::move(programFile)), shownName_(std::move(shownName)) {}

// The logo bitmap is a temporary file of this object, so it is deleted with it.
TInfile::~TInfile() {
    CloseFile();
    DeleteFileQuietly(logoFileName_.Native());
}

bool TInfile::Open() {
    // Any earlier descriptor is dropped first, so Open may be called again.
    CloseFile();
    fd_ = ::open(programFile_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        ShowBoxUtf8(ShownName().Native() + " " + SysErrorMessage(errno), "I/O Error", kErrorBox);
        return false;
    }
    try {
        ReadFooter();
    } catch (const Exception& e) {
        CloseFile();
        ShowBox(e.Message(), "I/O Error reading footer", kErrorBox);
        return false;
    }
    // LoadText relies on this 1..65535 range.
    if (TextSize() < 1 || TextSize() > 65535) {
        ShowBox("Quorvel is corrupted. Text size is bad.", "", kErrorBox);
        CloseFile();
        return false;
    }
    return true;
}

void TInfile::ReadFooter() {
    // The footer is the file's last kFooterSize bytes, so a shorter file has no payload.
    fileSize_ = SizeOf(fd_);
    if (fileSize_ < static_cast<std::int64_t>(kFooterSize) ||
        ::lseek(fd_, fileSize_ - static_cast<std::int64_t>(kFooterSize), SEEK_SET) < 0)
        throw EInfileError("Could not seek to footer");
    TPayloadFooter read;
    if (!ReadExact(read.Bytes().data(), kFooterSize)) throw EInfileError("Could not read footer");
    footerOffset_ = fileSize_ - static_cast<std::int64_t>(kFooterSize);
    // Byte 1 tells the stored forms apart; anything but the plain mark is unscrambled, passing the
    // footer's offset in the file.
    footerWasScrambled_ = read.Bytes()[1] != kPlainFooterMark;
    if (footerWasScrambled_) UnscrambleFooter(read.Bytes().data(), static_cast<std::uint64_t>(footerOffset_));
    // The fields change only after a complete read, so a failed read leaves the earlier footer in
    // place.
    footer_ = read;
}

void TInfile::CloseFile() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TInfile::ReadExact(void* buffer, std::size_t count) {
    // Anything short of the full count counts as failure, as does having no open file.
    return fd_ >= 0 && ReadFull(fd_, buffer, count) == static_cast<ssize_t>(count);
}

void TInfile::SeekOrRaise(std::int64_t offset) {
    if (::lseek(fd_, offset, SEEK_SET) < 0) throw EInOutError(SysErrorMessage(errno));
}

void TInfile::Fail(const std::string& message) {
    CloseFile();
    throw EInfileError(message);
}

void TInfile::LoadLogo() {
    const std::int32_t size = LogoSize();
    if (size <= 0) return;
    const char* const corrupt = "Quorvel is corrupted. Cannot load logo.";
    // The logo follows the text directly: text at 1000 with 500 bytes puts the logo at 1500.
    const std::int64_t at = std::int64_t{TextOffset()} + TextSize();
    // A size beyond the file is refused before anything is allocated for it.
    if (at < 0 || at + size > fileSize_ || ::lseek(fd_, at, SEEK_SET) < 0) Fail(corrupt);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!ReadExact(bytes.data(), bytes.size())) Fail(corrupt);

    // The old file and name are dropped first, so a failure below leaves no stale LogoFileName.
    DeleteFileQuietly(logoFileName_.Native());
    logoFileName_ = TPath();
    std::string name;
    try {
        name = CreateUniqueFile(RunFolder(), "u", ".BMP");
        TFileStream out(name, FileMode::OpenWrite);
        out.WriteBuffer(bytes.data(), bytes.size());
    } catch (const Exception&) {
        // The partly written file is removed before raising; name is still empty if creating it
        // failed.
        DeleteFileQuietly(name);
        Fail("I/O error. Cannot save logo.");
    }
    logoFileName_ = TPath(name);
}

TStringList TInfile::ReadList(std::int32_t size) {
    const char* const corrupt = "Quorvel is corrupted. Cannot load items.";
    // The list is read from the current position, so the caller must have positioned the file.
    const std::int64_t at = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
    if (at < 0 || size < 0 || at + size > fileSize_) Fail(corrupt);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!ReadExact(bytes.data(), bytes.size())) Fail(corrupt);
    TStringList list;
    list.SetText(bytes);
    return list;
}

void TInfile::LoadItems() {
    fullItems_.Clear();
    demoItems_.Clear();
    singleFullItem_.clear();
    singleDemoItem_.clear();
    // A negative logo size means no logo, so it takes no room.
    const std::int64_t at = std::int64_t{TextOffset()} + TextSize() + std::max(LogoSize(), 0);
    try {
        SeekOrRaise(at);
    } catch (const Exception&) {
        CloseFile();
        throw;
    }
    // With text at 1000 of 500 bytes and a 300-byte logo, the full list starts at 1800, and the
    // demo list follows wherever the full list ended.
    fullItems_ = ReadList(FullListSize());
    if (fullItems_.Count() != FullItemCount()) Fail("Incorrect number of items.");
    if (fullItems_.Count() == 1) singleFullItem_ = fullItems_[0];
    // The demo list is read only when the footer announces demo items; otherwise both demo fields
    // stay empty.
    if (DemoItemCount() != 0) {
        demoItems_ = ReadList(DemoListSize());
        if (demoItems_.Count() == 1) singleDemoItem_ = demoItems_[0];
    }
}

void TInfile::LoadText(const std::function<void(const std::string&)>& sink) {
    SeekOrRaise(TextOffset());
    // The clamp keeps the buffer within the range Open accepts.
    std::string bytes(static_cast<std::size_t>(std::clamp(TextSize(), 0, 65535)), '\0');
    if (!ReadExact(bytes.data(), bytes.size())) throw EInfileError("Could not read text");
    if (sink) sink(bytes);
}

std::size_t TInfile::DecipherBuffer(std::uint8_t* buffer, std::size_t length, bool lastChunk) {
    // With no cipher set, it fails with the same text a keyless cipher reports.
    if (!blowfish_) throw EInfileError(BlowfishErrorMessage(bfKeyNotSet));
    std::size_t position = 0, produced = 0;
    // The whole blocks of a chunk that is not the last are deciphered in place together.
    if (const std::size_t blocks = lastChunk ? 0 : length / 8) {
        if (const int rc = blowfish_->DecryptBlocks(buffer, blocks))
            throw EInfileError(BlowfishErrorMessage(rc));
        position = produced = blocks * 8;
    }
    std::uint8_t block[8];
    while (position < length) {
        const std::size_t n = std::min<std::size_t>(8, length - position);
        // A short tail is zero-filled to a whole block before it is deciphered.
        std::memset(block, 0, sizeof block);
        std::memcpy(block, buffer + position, n);
        if (const int rc = blowfish_->DecryptBlock(block, block))
            throw EInfileError(BlowfishErrorMessage(rc));
        std::size_t keep = n;
        if (lastChunk) {
            // An all-zero deciphered block ends the output there, and anything after it is
            // dropped.
            if (std::all_of(block, block + 8, [](std::uint8_t b) { return b == 0; })) break;
            // A last byte above 8 is data, not a pad count: it never moves the walk backwards.
            if (block[7] <= 8) keep = std::min<std::size_t>(n, 8u - block[7]);
        }
        // Output is compacted towards the buffer start; produced never exceeds position, so unread
        // input is not overwritten.
        std::memmove(buffer + produced, block, keep);
        position += n;
        produced += keep;
    }
    return produced;
}

} // namespace qv
