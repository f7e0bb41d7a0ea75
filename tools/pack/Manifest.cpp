/*
 * Reads a publisher's manifest into a TManifest in stages. ManifestLines splits the bytes into
 * lines. The first loop of ReadManifest parses each "Name = value" line into a map keyed by name
 * and refuses unknown, computed and repeated names. The second loop walks that map to resolve file
 * names against the manifest's folder, parse the numbers and convert footer texts to Windows-1252.
 * Rules that tie fields together (InstallOptions against its parts, each package's sources and
 * options, the key's length) come last, once every value is known.
 */
#include "pack/Manifest.h"

#include "base/Cp1252.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "shell/PayloadFooter.h"

#include <charconv>
#include <filesystem>
#include <set>

namespace qv::pack {

namespace {

// Names whose values are numbers. Those not handled directly are the parts of InstallOptions,
// combined after the main loop.
const std::set<std::string> kNumbers = {"RequiredSpace", "PaymentMethods", "OrderMethods", "InstallOptions",
                                        "FullAction",    "DemoAction",     "PreviewMode"};
// Names whose values are paths, resolved against the manifest's folder.
const std::set<std::string> kFiles = {"Description", "Logo",        "FullArchive", "FullItems",
                                      "FullFolder",  "DemoArchive", "DemoItems",   "DemoFolder"};
// The members of kFiles that must name folders rather than files.
const std::set<std::string> kFolders = {"FullFolder", "DemoFolder"};
// How the tool compresses a package folder.
const std::set<std::string> kPackageOptions = {"FullMethod", "FullLevel", "DemoMethod", "DemoLevel"};
// Footer fields the tool computes from the files.
const std::set<std::string> kComputed = {"TextOffset",        "TextSize",          "LogoSize",
                                         "FullArchiveOffset", "DemoArchiveOffset", "FullArchiveSize",
                                         "DemoArchiveSize",   "FullListSize",      "DemoListSize",
                                         "FullItemCount",     "DemoItemCount",     "FullArchiveLength"};

// Accepts decimal or "0x"-prefixed hexadecimal in 0..max. For example, "0x1F" gives 31. "0x" alone
// is too short for the prefix test, so it is parsed in base 10 and stops at 'x'. "-5" parses but
// is below 0, and an empty value fails the b == e test.
std::int64_t ParseNumber(const std::string& v, std::int64_t max, const std::string& where,
                         const std::string& name) {
    std::int64_t n = 0;
    const char* b = v.data();
    const char* e = v.data() + v.size();
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) b += 2, base = 16;
    const auto [p, ec] = std::from_chars(b, e, n, base);
    // p != e refuses trailing text such as "12abc"; from_chars also fails on a value that
    // overflows int64.
    if (ec != std::errc() || p != e || b == e || n < 0 || n > max)
        throw EPackError(where + ": " + name + " must be a number from 0 to " + std::to_string(max) +
                         ", not \"" + v + "\"");
    return n;
}

// The manifest's lines, split as item lists are (CR LF, CR or LF); a NUL byte, which
// would end the text early, and text that is not UTF-8 are refused with the line.
TStringList ManifestLines(const std::string& path, std::string bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3); // a byte-order mark
    TStringList lines;
    // Uses <= so that the text after the last line break is still examined. A trailing break adds
    // no empty last line, and empty input gives no lines at all.
    for (std::size_t at = 0; at <= bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        const std::string line = bytes.substr(at, end - at);
        // Blank lines are added to the list too, so Count() + 1 is the file's own line number.
        const std::string where = path + ":" + std::to_string(lines.Count() + 1);
        if (line.find('\0') != std::string::npos) throw EPackError(where + ": the line holds a NUL byte");
        if (!IsValidUtf8(line)) throw EPackError(where + ": the line is not valid UTF-8");
        if (end == bytes.size()) {
            if (!line.empty()) lines.Add(line);
            break;
        }
        lines.Add(line);
        // CR LF counts as one break, while a lone CR or LF is one break each. So "a\r\nb" gives
        // two lines but "a\n\rb" gives three.
        at = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// A file key that names a folder, or a folder key that names a file, is refused here;
// a missing one is reported where it is read.
void CheckKind(const std::string& name, const std::string& resolved, const std::string& where) {
    std::error_code ec;
    const auto status = std::filesystem::status(resolved, ec);
    // A path that cannot be examined or does not exist is passed over here; reading it later
    // reports the problem.
    if (ec || !std::filesystem::exists(status)) return;
    const bool folder = std::filesystem::is_directory(status);
    if (kFolders.count(name) && !folder)
        throw EPackError(where + ": " + name + " " + resolved + " is a file, not a folder");
    if (!kFolders.count(name) && folder)
        throw EPackError(where + ": " + name + " " + resolved + " is a folder, not a file");
}

} // namespace

// Every error is an EPackError. A failure to read the manifest keeps the reader's message but
// takes the tool's exception type.
TManifest ReadManifest(const std::string& path) {
    TManifest m;
    m.path = path;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw EPackError(path + ": the manifest is a folder, not a file");
    std::string bytes;
    try {
        bytes = ReadFileBytes(path);
    } catch (const Exception& e) {
        throw EPackError(e.Message());
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const TStringList lines = ManifestLines(path, bytes);
    // Each value is kept with its "path:line" so that later checks can point at the line that set
    // it.
    std::map<std::string, std::pair<std::string, std::string>> values; // name -> value, where
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1);
        const std::string line = Trim(lines[i]);
        // Lines starting with # or ; are comments, and so are skipped.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        // Section headings are only checked for form. Names are flat across sections, so the same
        // name in two sections is refused as given twice.
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3)
                throw EPackError(where + ": a section heading is \"[Name]\"");
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            throw EPackError(where + ": expected \"Name = value\", found \"" + line + "\"");
        const std::string name = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Only matching outer quotes are stripped, so spaces inside them survive: "  x " keeps
        // both spaces. A lone quote stays as it is.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (kComputed.count(name))
            throw EPackError(where + ": " + name + " is computed from the files and cannot be set");
        // A name is accepted only if it is a footer field or belongs to one of the sets. The texts
        // branch of the second loop relies on this to find a field for every other name.
        if (!FindFooterField(name) && !kNumbers.count(name) && !kFiles.count(name) &&
            !kPackageOptions.count(name))
            throw EPackError(where + ": unknown field \"" + name + "\"");
        if (values.count(name)) throw EPackError(where + ": " + name + " is given twice");
        values[name] = {value, where};
    }

    // require runs only after has has confirmed the name, so values[name] never adds an entry. A
    // value given as "" was stripped to empty and counts as missing.
    const auto has = [&](const char* name) { return values.count(name) != 0; };
    const auto require = [&](const char* name) {
        if (!has(name) || values[name].first.empty()) throw EPackError(path + ": " + name + " is missing");
    };
    for (const char* name : {"ProductName", "Description", "Key"}) require(name);

    for (const auto& [name, vw] : values) {
        const auto& [value, where] = vw;
        if (kFiles.count(name)) {
            // A blank folder would be the manifest's own, with the full product and its key in it.
            if (value.empty())
                throw EPackError(where + ": " + name + " is blank; name a " +
                                 (kFolders.count(name) ? "folder" : "file") + " or leave the line out");
            // Relative values are joined to the manifest's folder. An absolute value replaces the
            // folder entirely, as std::filesystem's / operator does.
            const std::string resolved = (folder / value).lexically_normal().string();
            CheckKind(name, resolved, where);
            if (name == "Description") m.description = resolved;
            if (name == "Logo") m.logo = resolved;
            if (name == "FullArchive") m.full.archive = resolved;
            if (name == "FullItems") m.full.items = resolved;
            if (name == "FullFolder") m.full.folder = resolved;
            if (name == "DemoArchive") m.demo.archive = resolved;
            if (name == "DemoItems") m.demo.items = resolved;
            if (name == "DemoFolder") m.demo.folder = resolved;
        } else if (kPackageOptions.count(name)) {
            continue; // below, once the package's source is known
        } else if (name == "RequiredSpace") {
            // The range is 0..0x7FFFFFFF, so the narrowing cast to int32 cannot change the value.
            m.requiredSpace = static_cast<std::int32_t>(ParseNumber(value, 0x7FFFFFFF, where, name));
        } else if (name == "PaymentMethods" || name == "OrderMethods" || name == "InstallOptions") {
            // The range is capped at 0xFFFF so the value fits the 16-bit field; the conditional
            // picks which member receives it.
            const auto v = static_cast<std::uint16_t>(ParseNumber(value, 0xFFFF, where, name));
            (name == "PaymentMethods" ? m.paymentMethods
             : name == "OrderMethods" ? m.orderMethods
                                      : m.installOptions) = v;
        } else if (kNumbers.count(name)) {
            continue; // the parts of InstallOptions, below
        } else {
            // The earlier name check guarantees that f is not null here.
            const FooterField* f = FindFooterField(name);
            const auto text = Utf8ToCp1252(value);
            if (!text)
                throw EPackError(where + ": " + name + " has a character that Windows-1252 cannot hold");
            // The capacity is counted in Windows-1252 bytes after conversion, not in UTF-8 bytes.
            if (text->size() > f->capacity)
                throw EPackError(where + ": " + name + " has " + std::to_string(text->size()) +
                                 " characters; at most " + std::to_string(f->capacity) + " fit");
            m.texts[name] = *text;
        }
    }

    // FullAction, DemoAction and PreviewMode are mutually exclusive with InstallOptions. Because
    // of this, the |= steps below always start from the default of 0.
    const bool parts = has("FullAction") || has("DemoAction") || has("PreviewMode");
    if (parts && has("InstallOptions"))
        throw EPackError(values["InstallOptions"].second +
                         ": give InstallOptions or FullAction, DemoAction and PreviewMode, not both");
    // FullAction occupies bits 0-1 and DemoAction bits 3-4, and PreviewMode sets 0x20. For
    // example, FullAction 2, DemoAction 1 and PreviewMode yes give 2 | 8 | 0x20 = 0x2A.
    if (has("FullAction"))
        m.installOptions |=
            ParseNumber(values["FullAction"].first, 3, values["FullAction"].second, "FullAction");
    if (has("DemoAction"))
        m.installOptions |=
            ParseNumber(values["DemoAction"].first, 3, values["DemoAction"].second, "DemoAction") << 3;
    if (has("PreviewMode")) {
        // The comparison ignores case, so "Yes" and "TRUE" are accepted.
        const std::string v = LowerCase(values["PreviewMode"].first);
        if (v == "yes" || v == "true" || v == "1")
            m.installOptions |= 0x20;
        else if (v != "no" && v != "false" && v != "0")
            throw EPackError(values["PreviewMode"].second + ": PreviewMode is yes or no, not \"" +
                             values["PreviewMode"].first + "\"");
    }

    // The same rules apply to both packages, except that only Full is required. The demo package
    // may be absent altogether.
    for (const auto& [kind, package] : {std::pair<std::string, TPackageSource*>{"Full", &m.full},
                                        std::pair<std::string, TPackageSource*>{"Demo", &m.demo}}) {
        const std::string folder = kind + "Folder", archive = kind + "Archive", items = kind + "Items";
        // A package comes from either a folder or a ready archive. A ready archive cannot list its
        // own items, so it needs an item list file.
        if (!package->folder.empty() && !package->archive.empty())
            throw EPackError(values[archive].second + ": give " + folder + " or " + archive + ", not both");
        if (!package->archive.empty() && package->items.empty())
            throw EPackError(path + ": " + archive + " needs " + items + " (the list of its members)");
        if (!package->Given() && !package->items.empty())
            throw EPackError(values[items].second + ": " + items + " needs " + folder + " or " + archive);
        if (kind == "Full" && !package->Given())
            throw EPackError(path + ": FullFolder (or FullArchive with FullItems) is missing");
        // Method and level only steer the tool's own compression, so they are refused for a ready
        // archive.
        for (const std::string& option : {kind + "Method", kind + "Level"}) {
            if (!has(option.c_str())) continue;
            const auto& [value, where] = values[option];
            if (package->folder.empty())
                throw EPackError(where + ": " + option + " applies only to a package made from " + folder);
            const std::string v = LowerCase(value);
            // Level "0" selects caLHARC and "1" selects caLHA.
            if (option == kind + "Level") {
                if (v != "0" && v != "1")
                    throw EPackError(where + ": " + option + " is 0 or 1 (the LHA header level), not \"" +
                                     value + "\"");
                package->level = v == "0" ? TCompLHAArchiveType::caLHARC : TCompLHAArchiveType::caLHA;
            } else if (v == "lh0" || v == "-lh0-") {
                package->method = TCompLHAMethod::colh0;
            } else if (v == "lh1" || v == "-lh1-") {
                package->method = TCompLHAMethod::colh1;
            } else if (v == "lh5" || v == "-lh5-") {
                package->method = TCompLHAMethod::colh5;
            } else {
                throw EPackError(where + ": " + option + " is lh0, lh1 or lh5, not \"" + value + "\"");
            }
        }
    }
    // Key was accepted only as a footer field, so it sits in texts already converted. Its length
    // is therefore counted in Windows-1252 bytes.
    const std::string& key = m.texts["Key"];
    if (key.size() < 8)
        throw EPackError(values["Key"].second +
                         ": Key needs at least 8 characters (the IV is taken from them)");
    return m;
}

} // namespace qv::pack
