/*
 * Builds the payload file. The layout is the stub program, the description text, the logo, the
 * full and demo item lists, the full archive (enciphered and padded to a multiple of 8), the demo
 * archive and finally the footer. BuildPayloadFile first refuses an output that would overwrite an
 * input, and MakePackage either compresses a folder into a temporary archive or takes a ready one.
 * All offsets and sizes go into the footer before any byte is written. WriteAtomically then fills
 * a hidden file beside the output and renames it over the output, so a failed build leaves no
 * partial output.
 */
#include "pack/PackBuild.h"

#include "base/Streams.h"
#include "base/StringList.h"
#include "base/TempFiles.h"
#include "order/OrderData.h"
#include "pack/BlowfishEncrypt.h"
#include "shell/Infile.h"
#include "shell/PayloadFooter.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace qv::pack {

namespace {

// 65536 is a multiple of 8, so every full chunk enciphers without padding. Only the last, shorter
// chunk can receive zeros.
constexpr std::size_t kCopyChunk = 1 << 16;

std::string ReadInput(const std::string& path, const char* what) {
    try {
        return ReadFileBytes(path);
    } catch (const Exception& e) {
        throw EPackError(path + ": cannot read the " + what + ": " + e.Message());
    }
}

// Uses stat, so a link is followed. Anything other than a regular file is refused because its size
// must be known before copying.
std::int64_t InputSize(const std::string& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw EPackError(path + ": cannot read the " + what + ": " + SysErrorMessage(errno));
    if (!S_ISREG(st.st_mode)) throw EPackError(path + ": the " + what + " is not a regular file");
    return st.st_size;
}

// Copies a whole file; the full archive is enciphered on the way and padded with zeros to a multiple of 8.
void CopyInto(TFileStream& out, const std::string& path, std::int64_t size, TBlowfishEncipher* cipher) {
    try {
        TFileStream in(path, FileMode::OpenRead);
        std::vector<std::uint8_t> buf(kCopyChunk);
        std::int64_t left = size;
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, kCopyChunk));
            if (in.Read(buf.data(), n) != n) throw EPackError(path + ": the file changed while it was read");
            left -= static_cast<std::int64_t>(n);
            if (cipher) {
                const std::size_t padded = (n + 7) / 8 * 8;
                std::fill(buf.begin() + static_cast<std::ptrdiff_t>(n),
                          buf.begin() + static_cast<std::ptrdiff_t>(padded), 0);
                n = padded;
                cipher->EncryptCBC(buf.data(), n);
            }
            out.WriteBuffer(buf.data(), n);
        }
    } catch (const EPackError&) {
        // Errors that are already the tool's own pass through unchanged, so their messages are not
        // prefixed twice.
        throw;
    } catch (const Exception& e) {
        throw EPackError(path + ": " + e.Message());
    }
}

// A package ready for the payload: its archive and its item list.
struct TPackage {
    std::string archive;
    TStringList items;
    // Null when a ready archive is used.
    std::unique_ptr<TTempFile> made; // the archive, when the tool compressed it
};

// Refuses an empty list or one with a NUL byte. The NUL is reported by line: when it starts a
// line, it sits one past the lines before it, otherwise on the last of them.
TStringList ReadItemList(const std::string& path) {
    std::string bytes = ReadInput(path, "item list");
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3); // a byte-order mark, as editors write one
    // The program's reader ends a list at a NUL byte, so the items after it would never be installed.
    if (const auto nul = bytes.find('\0'); nul != std::string::npos) {
        TStringList before;
        before.SetText(bytes.substr(0, nul));
        const bool lineStart = nul == 0 || bytes[nul - 1] == '\r' || bytes[nul - 1] == '\n';
        throw EPackError(path + ":" + std::to_string(before.Count() + (lineStart ? 1 : 0)) +
                         ": the line holds a NUL byte");
    }
    TStringList list;
    list.SetText(bytes);
    if (list.Empty()) throw EPackError(path + ": the item list is empty");
    return list;
}

// Handles three cases. With no source it returns an empty TPackage, whose empty archive marks a
// missing demo. A ready archive is used as given with the listed items. A folder is compressed
// into a temporary .lzh in RunFolder().
TPackage MakePackage(const TPackageSource& source, const char* kind, const TPackProgress& progress) {
    TPackage p;
    if (!source.Given()) return p;
    if (source.folder.empty()) {
        p.archive = source.archive;
        p.items = ReadItemList(source.items);
        return p;
    }
    try {
        p.made = std::make_unique<TTempFile>(kind, ".lzh", RunFolder());
    } catch (const Exception& e) {
        throw EPackError(RunFolder() + ": cannot make the " + kind + " archive here: " + e.Message());
    }
    p.archive = p.made->Path();
    DeleteFileQuietly(p.archive); // TCompLHA would take an existing file for an update
    const TStringList members = CompressFolder(source, p.archive, progress);
    // Without an item list, every compressed member becomes an item. A given list must name only
    // members that were compressed.
    p.items = source.items.empty() ? members : ReadItemList(source.items);
    const auto missing = MissingItems(p.items, members);
    if (!missing.empty())
        throw EPackError(source.items + ": \"" + missing.front() + "\" names no file of " + source.folder);
    return p;
}

// Footer offsets and sizes are 32-bit signed, so 0x7FFFFFFF is the largest value allowed.
std::int32_t Fit(std::int64_t v, const std::string& out) {
    if (v > 0x7FFFFFFF)
        throw EPackError(out + ": the payload would pass 2 GiB, which its 32-bit offsets cannot address");
    return static_cast<std::int32_t>(v);
}

} // namespace

// If out does not exist yet, lstat fails and there is nothing to overwrite. Files match when they
// share the same device and inode, which also catches an input reached through a link or a second
// path. A folder matches when out's folder is that folder or lies inside it.
void RefuseOutputOverInputs(const std::string& out,
                            const std::vector<std::pair<std::string, std::string>>& files,
                            const std::vector<std::pair<std::string, std::string>>& folders) {
    // The rename over OUT replaces the entry itself: a link there is replaced, not its target.
    struct stat o {};
    if (::lstat(out.c_str(), &o) != 0 || S_ISLNK(o.st_mode)) return;
    for (const auto& [path, what] : files) {
        struct stat i {};
        if (!path.empty() && ::stat(path.c_str(), &i) == 0 && i.st_dev == o.st_dev && i.st_ino == o.st_ino)
            throw EPackError(out + ": the output would replace the " + what + "; name another file");
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // A bare file name lives in the current folder.
    const fs::path parent = fs::path(out).has_parent_path() ? fs::path(out).parent_path() : fs::path(".");
    const fs::path where = fs::canonical(parent, ec);
    if (ec) return;
    for (const auto& [folder, what] : folders) {
        if (folder.empty()) continue;
        const fs::path f = fs::canonical(folder, ec);
        if (ec) continue;
        // With the folder at /p/full, an output folder of /p/full/sub gives "sub" and is refused,
        // and /p/full itself gives "." and is refused. An output folder of /p/other gives
        // "../full/sub" and is allowed.
        const auto rest = where.lexically_relative(f);
        if (!rest.empty() && *rest.begin() != "..")
            throw EPackError(out + ": the output would replace a file of the " + what + " " + folder +
                             "; name another file");
    }
}

// Writes through a hidden ".NAME.<unique>.part" file in the target's own folder, so the final
// rename stays on one file system. Every failure path deletes that file before rethrowing.
void WriteAtomically(const std::string& target, const std::function<void(const std::string&)>& fill,
                     unsigned mode) {
    const std::filesystem::path t(target);
    const std::string folder = t.has_parent_path() ? t.parent_path().string() : ".";
    std::string temp;
    TSignalGuard guard; // a build stopped by Ctrl-C leaves no hidden part beside OUT
    try {
        std::string prefix = ".";
        prefix += t.filename().string();
        prefix += '.';
        temp = CreateUniqueFile(folder, prefix, ".part", &guard);
    } catch (const Exception& e) {
        // The reason without the name of the hidden file that could not be made.
        const std::string& m = e.Message();
        // Keeps only the text after the first `". `, where the quoted file name in the message
        // ends.
        const auto reason = m.find("\". ");
        throw EPackError(target +
                         ": cannot write here: " + (reason == std::string::npos ? m : m.substr(reason + 3)));
    }
    // Messages name OUT: the hidden file beside it is the tool's own business.
    const auto named = [&](std::string message) {
        // Replaces every occurrence of the temporary path, not just the first.
        for (std::size_t at; (at = message.find(temp)) != std::string::npos;)
            message.replace(at, temp.size(), target);
        return message;
    };
    try {
        fill(temp);
        // The mode is set before the rename, so the target appears with its mode already in place.
        if (::chmod(temp.c_str(), mode) != 0 || std::rename(temp.c_str(), target.c_str()) != 0)
            throw EPackError(target + ": cannot write: " + SysErrorMessage(errno));
    } catch (const EPackError& e) {
        DeleteFileQuietly(temp);
        throw EPackError(named(e.Message()));
    } catch (const Exception& e) {
        DeleteFileQuietly(temp);
        const std::string message = named(e.Message());
        // Messages that do not already name the target get it as a prefix.
        throw EPackError(message.find(target) == std::string::npos ? target + ": " + message : message);
    } catch (...) {
        // Any other exception propagates unchanged once the temporary file is removed.
        DeleteFileQuietly(temp);
        throw;
    }
}

namespace {

constexpr int kCardPayments = 0xF; // Visa, MasterCard, American Express, Discover

} // namespace

void BuildPayloadFile(const TManifest& m, const std::string& stub, const std::string& out, bool plainFooter,
                      const TPackProgress& progress, const TPackWarning& warn) {
    RefuseOutputOverInputs(out,
                           {{m.path, "manifest"},
                            {m.description, "description"},
                            {m.logo, "logo"},
                            {stub, "stub program"},
                            {m.full.archive, "full archive"},
                            {m.full.items, "full item list"},
                            {m.demo.archive, "demo archive"},
                            {m.demo.items, "demo item list"}},
                           {{m.full.folder, "full folder"}, {m.demo.folder, "demo folder"}});
    const std::string text = ReadInput(m.description, "description");
    // The size must be between 1 and 65535 bytes.
    if (text.empty() || text.size() > 65535)
        throw EPackError(m.description + ": the description must have 1 to 65535 bytes, it has " +
                         std::to_string(text.size()));
    const std::string logo = m.logo.empty() ? std::string() : ReadInput(m.logo, "logo");
    const std::int64_t stubSize = InputSize(stub, "stub program");
    const TPackage full = MakePackage(m.full, "full", progress);
    const TPackage demo = MakePackage(m.demo, "demo", progress);
    const TStringList& fullItems = full.items;
    const TStringList& demoItems = demo.items;
    // Only a package of one item names the program that an action 1 or 3 starts.
    const auto checkAction = [&](const char* name, int action, const TStringList& items, const char* kind) {
        // Warns only when a warn callback is given, the action is 1 or 3, and the package has two
        // or more items.
        if (!warn || (action != 1 && action != 3) || items.Count() < 2) return;
        warn(m.path + ": " + name + " " + std::to_string(action) +
             (action == 1 ? " starts" : " offers to start") + " the installed program, but the " + kind +
             " package has " + std::to_string(items.Count()) +
             " items, so none will be started; give the package one item, or choose " + name + " 0 or 2");
    };
    checkAction("FullAction", m.installOptions & 3, fullItems, "full");
    // The DemoAction check is skipped when there is no demo archive or the 0x20 PreviewMode bit is
    // set.
    if (!demo.archive.empty() && !(m.installOptions & 0x20))
        checkAction("DemoAction", (m.installOptions >> 3) & 3, demoItems, "demo");
    // "E-mail later" is offered with every paid product; a card typed there reaches the
    // vendor by the customer's own mail program, scrambled but not encrypted.
    if (warn && (m.paymentMethods & kCardPayments) != 0) {
        const auto price = m.texts.find("Price");
        // A missing Price counts as not free, so the warning is still given.
        if (price == m.texts.end() || !IsFreePrice(price->second))
            warn(m.path + ": PaymentMethods offers card payment, so card numbers of orders saved for "
                          "\"e-mail later\" will travel by the customer's ordinary e-mail, scrambled but not "
                          "encrypted; offer online orders (OrderMethods 4) or telephone orders (OrderMethods 1) "
                          "beside it, or take checks only");
    }
    const std::string fullList = fullItems.Text(), demoList = demoItems.Text();
    const std::int64_t fullSize = InputSize(full.archive, "full archive");
    // The full archive is stored rounded up to a multiple of 8 for the cipher: 20 bytes are stored
    // as 24.
    const std::int64_t fullStored = (fullSize + 7) / 8 * 8;
    const std::int64_t demoSize = demo.archive.empty() ? 0 : InputSize(demo.archive, "demo archive");

    TPayloadFooter f;
    // Offsets are counted from the start of the file, so the description follows the stub
    // directly. For example, a stub of 1000, text of 200, no logo and lists of 30 and 0 put
    // FullArchiveOffset at 1230. A 20-byte full archive (24 stored) puts DemoArchiveOffset at
    // 1254, and a demo of 100 puts the footer at 1354.
    std::int64_t at = stubSize;
    f.SetInt32(footer::TextOffset, Fit(at, out));
    f.SetInt32(footer::TextSize, static_cast<std::int32_t>(text.size()));
    f.SetInt32(footer::LogoSize, static_cast<std::int32_t>(logo.size()));
    f.SetInt32(footer::FullListSize, static_cast<std::int32_t>(fullList.size()));
    f.SetInt32(footer::DemoListSize, static_cast<std::int32_t>(demoList.size()));
    f.SetInt32(footer::FullItemCount, fullItems.Count());
    f.SetInt32(footer::DemoItemCount, demoItems.Count());
    at += static_cast<std::int64_t>(text.size() + logo.size() + fullList.size() + demoList.size());
    f.SetInt32(footer::FullArchiveOffset, Fit(at, out));
    f.SetInt32(footer::FullArchiveSize, Fit(fullStored, out));
    // FullArchiveSize is the padded count written, while FullArchiveLength is the archive's own
    // byte count.
    f.SetInt32(footer::FullArchiveLength, Fit(fullSize, out));
    at += fullStored;
    f.SetInt32(footer::DemoArchiveOffset, Fit(at, out));
    f.SetInt32(footer::DemoArchiveSize, Fit(demoSize, out));
    at += demoSize;
    // The footer's end must also fit in 32 bits, even though no field records it.
    Fit(at + static_cast<std::int64_t>(kFooterSize), out);
    f.SetInt32(footer::RequiredSpace, m.requiredSpace);
    f.SetWord(footer::PaymentMethods, m.paymentMethods);
    f.SetWord(footer::InstallOptions, m.installOptions);
    f.SetWord(footer::OrderMethods, m.orderMethods);
    // ReadManifest already limited each text to its field's capacity.
    for (const auto& [name, value] : m.texts) {
        const FooterField* field = FindFooterField(name);
        f.SetShortString(field->offset, field->capacity, value);
    }
    // The mark is written before scrambling, so it stays in clear only when plainFooter is set.
    // The scramble is keyed by at, which is the footer's offset in the file.
    f.Bytes()[1] = kPlainFooterMark;
    if (!plainFooter) ScrambleFooter(f.Bytes().data(), static_cast<std::uint64_t>(at));

    WriteAtomically(
        out,
        [&](const std::string& temp) {
            TFileStream o(temp, FileMode::OpenWrite);
            CopyInto(o, stub, stubSize, nullptr);
            for (const std::string* part : {&text, &logo, &fullList, &demoList}) o.WriteString(*part);
            // The cipher is created inside fill, so each write starts its CBC chain from the IV.
            TBlowfishEncipher cipher(m.texts.at("Key"), FullArchiveIVText(m.texts.at("Key")));
            CopyInto(o, full.archive, fullSize, &cipher);
            // Only the full archive is enciphered; the demo archive is copied as it is.
            if (demoSize > 0) CopyInto(o, demo.archive, demoSize, nullptr);
            o.WriteBuffer(f.Bytes().data(), kFooterSize);
            // A final position that differs from the planned end is refused, so the offsets
            // already in the footer always match the file.
            if (o.Position() != at + static_cast<std::int64_t>(kFooterSize))
                throw EPackError(out + ": an input file changed while the payload was written");
        },
        0755);
}

} // namespace qv::pack
