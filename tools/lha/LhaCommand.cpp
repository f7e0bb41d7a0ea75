/*
 * Implements the quorvel-lha commands. RunLhaCommand parses the arguments into a CommandLine,
 * checks the archive path, and passes control to List, Extract (for both x and t), Add or Delete.
 * Each of these sets up its own TCompLHA and prints every name through Shown. Any error is caught
 * in RunLhaCommand and becomes one line on err and exit status 1, with the usage text added only
 * for argument mistakes. Progress hooks the compressor's callbacks to redraw a percentage line on
 * err. Each per-member output calls Clear first, so listing lines and the progress line never
 * share a terminal line.
 */
#include "LhaCommand.h"

#include "archive/CompLHA.h"
#include "archive/LHAFiles.h"
#include "base/DosDateTime.h"
#include "base/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace qv {

namespace {

const char* const kUsage = "usage: quorvel-lha l ARCHIVE\n"
                           "       quorvel-lha x ARCHIVE [-C DIR] [-p PASSWORD] [PATTERN...]\n"
                           "       quorvel-lha t ARCHIVE [-p PASSWORD]\n"
                           "       quorvel-lha a ARCHIVE [-m lh0|lh1|lh5] [-h 0|1] [-p PASSWORD] "
                           "[-j THREADS] [--store-path] [--base DIR] FILE|PATTERN...\n"
                           "       quorvel-lha d ARCHIVE PATTERN...\n";

// A separate type, so that RunLhaCommand can print kUsage after argument mistakes and not after
// other failures.
class UsageError : public Exception {
public:
    using Exception::Exception;
};

// options maps an option name to its value; a flag such as --store-path gets "1".
struct CommandLine {
    std::string command, archive;
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
};

// Options may stand before or after the archive name; "--" ends them.
CommandLine Parse(const std::vector<std::string>& args) {
    // The options each command accepts; a command missing from this table is rejected as unknown.
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"l", {}},     {"x", {"-C", "-p"}},
        {"t", {"-p"}}, {"a", {"-m", "-h", "-p", "-j", "--store-path", "--base"}},
        {"d", {}},
    };
    static const std::set<std::string> flags = {"--store-path"};
    if (args.empty()) throw UsageError("missing command");
    CommandLine cl;
    cl.command = args[0];
    const auto known = allowed.find(cl.command);
    if (known == allowed.end()) throw UsageError("unknown command: " + cl.command);
    bool optionsEnded = false;
    // Example: "x -C out arc.lzh a.txt" gives archive arc.lzh, option -C = out and operand a.txt.
    // The first word that is not an option is the archive. A lone "-" is a word, not an option.
    // After "--", even "-x" is taken as the archive or an operand.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!optionsEnded && a == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (!known->second.count(a)) throw UsageError("unknown option for " + cl.command + ": " + a);
            if (flags.count(a)) {
                cl.options[a].assign(1, '1'); // not = "1": GCC 12 warns falsely at -O3
            } else {
                // An option that needs a value but is the last argument has nothing to take.
                if (i + 1 >= args.size()) throw UsageError("option " + a + " needs a value");
                cl.options[a] = args[++i];
            }
        } else if (cl.archive.empty()) {
            cl.archive = a;
        } else {
            cl.operands.push_back(a);
        }
    }
    if (cl.archive.empty()) throw UsageError("missing archive name");
    // l and t take no patterns, while a and d cannot work without at least one.
    if ((cl.command == "l" || cl.command == "t") && !cl.operands.empty())
        throw UsageError("unexpected argument: " + cl.operands[0]);
    if ((cl.command == "a" || cl.command == "d") && cl.operands.empty())
        throw UsageError("nothing to " + cl.command);
    return cl;
}

// A name from an archive or the file system as the terminal may show it: its control
// characters (C0, DEL and C1 in UTF-8) as \xNN, so that no name can drive the terminal.
std::string Shown(std::string_view name) {
    // Example: the byte 0x1B becomes \x1B, and the UTF-8 pair C2 85 becomes \x85, both bytes used
    // up. Every other byte, including invalid UTF-8, is copied unchanged.
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        const bool c1 = b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (b < 0x20 || b == 0x7F || c1) {
            char buf[8];
            // For a C1 character the ++i skips its second byte, so only that byte's value is
            // shown.
            std::snprintf(buf, sizeof buf, "\\x%02X", c1 ? static_cast<unsigned char>(name[++i]) : b);
            out += buf;
        } else {
            out += name[i];
        }
    }
    return out;
}

// The fallback is empty by default, so a missing -p gives an empty password.
std::string Option(const CommandLine& cl, const std::string& name, const std::string& fallback = {}) {
    const auto it = cl.options.find(name);
    return it == cl.options.end() ? fallback : it->second;
}

// Formats a DOS date and time as "YYYY-MM-DD hh:mm:ss".
std::string DateTimeText(std::uint32_t dos) {
    const DosParts p = SplitDosDateTime(dos);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buf;
}

// Shows "NN% name" on one terminal line while a member is being coded.
class Progress {
public:
    // When disabled, no callbacks are installed, so nothing is written and Clear has nothing to
    // erase. The lambdas capture this, so the object must be alive whenever the compressor runs;
    // callers declare it after the TCompLHA and before the run.
    Progress(TCompLHA& c, std::ostream& err, bool enabled) : err_(err) {
        if (!enabled) return;
        c.OnCheckFile = [this](TCompLHA&, const std::string& original, std::string&, std::int32_t,
                               TCompLHAProcessMode) {
            // A new member resets last_, so its first percentage is drawn even if it equals the
            // previous member's last one.
            current_ = original;
            last_ = -1;
        };
        c.OnShowProgress = [this](TCompLHA&, int& percent) {
            if (percent == last_) return;
            last_ = percent;
            // The line is redrawn only when the value changes. "\r" returns to the line start, and
            // the padding right-aligns to three columns: 5 gives "  5% ", 42 gives " 42% ", 100
            // gives "100% ".
            err_ << "\r" << (percent < 100 ? percent < 10 ? "  " : " " : "") << percent << "% "
                 << Shown(current_) << std::flush;
            shown_ = true;
        };
    }
    void Clear() {
        // "\r" followed by ESC [K erases the drawn line. This happens only if a line was drawn, so
        // output that is not a terminal gets no escape codes.
        if (shown_) err_ << "\r\033[K" << std::flush;
        shown_ = false;
    }
    ~Progress() { Clear(); }

private:
    std::ostream& err_;
    std::string current_;
    int last_ = -1;
    bool shown_ = false;
};

// The name column is as wide as the longest shown name, but at least 20, with spaces as padding.
// After it come the sizes, method, CRC in hex, date, attributes and header level, plus "s" for an
// encrypted member.
int List(const CommandLine& cl, std::ostream& out) {
    TCompLHA c;
    c.ArchiveName = cl.archive;
    if (!c.Scan()) throw EFOpenError("Cannot open file \"" + cl.archive + "\". No such file or directory");
    std::size_t width = 20;
    for (const auto& n : c.FileList) width = std::max(width, Shown(n).size());
    for (int i = 0; i < c.FileList.Count(); ++i) {
        const TCompLHAFileInfo& f = *c.FileInformation[static_cast<std::size_t>(i)];
        // snprintf cuts anything past 159 characters rather than overrunning the buffer.
        char line[160];
        std::snprintf(line, sizeof line, "  %10u  %10u  %s  %04X  %s  %02X  %d%s",
                      static_cast<unsigned>(f.OriginalSize), static_cast<unsigned>(f.CompressedSize),
                      MethodIdentifier(f.MethodIndex), f.CRC,
                      DateTimeText(static_cast<std::uint32_t>(f.DateTime)).c_str(), f.Attributes,
                      f.HeaderLevel, f.Encrypted ? "s" : "");
        std::string name = Shown(c.FileList[i]);
        name.resize(width, ' ');
        out << name << line << "\n";
    }
    return 0;
}

// With verify (the t command), Verify runs against a "verify" folder under RunFolder() and prints
// "OK name". Otherwise Expand writes into the -C folder and prints each path written. The
// operands, turned by DiskToStored into stored form, select the members.
int Extract(const CommandLine& cl, std::ostream& out, std::ostream& err, bool showProgress, bool verify) {
    TCompLHA c;
    c.ArchiveName = cl.archive;
    c.Password = Option(cl, "-p");
    c.MakeDirectories = true;
    c.SafeMode = true;
    c.ExceptionOnFileError = true;
    if (!FileExists(cl.archive))
        throw EFOpenError("Cannot open file \"" + cl.archive + "\". No such file or directory");
    for (const auto& p : cl.operands) c.FilesToProcess().Add(DiskToStored(p));
    Progress progress(c, err, showProgress);
    c.OnAfterProcessed = [&](TCompLHA&, const std::string& original, const std::string& path, std::int32_t,
                             TCompLHAProcessMode) {
        progress.Clear();
        out << Shown(verify ? "OK " + original : path) << "\n";
    };
    if (verify) {
        c.SetTargetPath(TPath(RunFolder() + "verify"));
        c.Verify();
    } else {
        c.SetTargetPath(TPath(Option(cl, "-C")));
        c.Expand();
        // Only patterns that match nothing are an error; with no patterns given, an empty result
        // is accepted.
        if (!cl.operands.empty() && c.ProcessedFiles.Empty())
            throw Exception("No member matches the patterns given");
    }
    return 0;
}

int Add(const CommandLine& cl, std::ostream& out, std::ostream& err, bool showProgress) {
    TCompLHA c;
    c.ArchiveName = cl.archive;
    c.Password = Option(cl, "-p");
    const std::string method = Option(cl, "-m", "lh5");
    if (method == "lh0")
        c.CompressionMethod = TCompLHAMethod::colh0;
    else if (method == "lh1")
        c.CompressionMethod = TCompLHAMethod::colh1;
    else if (method == "lh5")
        c.CompressionMethod = TCompLHAMethod::colh5;
    else
        throw UsageError("unknown method: " + method + " (lh0, lh1 or lh5)");
    // Header level 0 selects caLHARC, and 1 (the default) selects caLHA.
    const std::string level = Option(cl, "-h", "1");
    if (level != "0" && level != "1") throw UsageError("header level must be 0 or 1");
    c.ArchiveType = level == "0" ? TCompLHAArchiveType::caLHARC : TCompLHAArchiveType::caLHA;
    const std::string threads = Option(cl, "-j", "0");
    // One to three digits only, so stoul can neither throw nor overflow; "8" gives 8 and "1000" is
    // rejected.
    if (threads.empty() || threads.size() > 3 || threads.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError("threads must be a number (0: one per processor)");
    c.CompressThreads = static_cast<unsigned>(std::stoul(threads));
    c.StorePath = cl.options.count("--store-path") != 0;
    c.SetTargetPath(TPath(Option(cl, "--base")));
    c.ExceptionOnFileError = true;
    for (const auto& f : cl.operands) {
        if (DirectoryExists(f)) {
            // A folder stands for everything below it.
            c.FilesToProcess().Add((f.back() == '/' ? f : f + "/") + "*.*/S");
            continue;
        }
        // A name without wildcards must exist and be a regular file; patterns are left to the
        // compressor.
        if (f.find_first_of("*?") == std::string::npos) {
            if (!FileExists(f)) throw EFOpenError("Cannot open file \"" + f + "\". No such file");
            // The compressor drops what is no plain file without a word; named, it must not go missing.
            struct stat st {};
            if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                throw Exception(f + ": not a regular file");
        }
        c.FilesToProcess().Add(f);
    }
    Progress progress(c, err, showProgress);
    c.OnAfterProcessed = [&](TCompLHA&, const std::string&, const std::string& stored, std::int32_t,
                             TCompLHAProcessMode) {
        progress.Clear();
        out << Shown(stored) << "\n";
    };
    // A pattern leaves out hidden and read-only files, as LHA programs always have; say so.
    c.OnFileLeftOut = [&](TCompLHA&, const std::string& path, const std::string& reason) {
        progress.Clear();
        err << "quorvel-lha: left out " << Shown(path) << ": " << reason << "\n";
    };
    // This is recorded before Compress, which may create the archive, so that only a file this
    // command made is deleted below.
    const bool existed = FileExists(cl.archive);
    c.Compress();
    if (c.ProcessedFiles.Empty()) {
        if (!existed) DeleteFileQuietly(cl.archive); // an empty archive of a failed command
        throw Exception("No file matches the names given");
    }
    return 0;
}

// Prints the members that Delete reports as processed.
int Delete(const CommandLine& cl, std::ostream& out) {
    TCompLHA c;
    c.ArchiveName = cl.archive;
    for (const auto& p : cl.operands) c.FilesToProcess().Add(DiskToStored(p));
    c.Delete();
    for (const auto& n : c.ProcessedFiles) out << Shown(n) << "\n";
    return 0;
}

// The archive must be a plain file: a folder holds no members, and a pipe would hold the
// command until someone writes to it.
void CheckArchiveName(const std::string& archive, bool mayBeNew) {
    // Only the a command may name a file that does not exist yet, and only when stat fails with
    // ENOENT. Any other stat failure reports errno's message.
    struct stat st {};
    if (::stat(archive.c_str(), &st) != 0) {
        if (mayBeNew && errno == ENOENT) return;
        throw EFOpenError("Cannot open file \"" + archive + "\". " + SysErrorMessage(errno));
    }
    if (S_ISDIR(st.st_mode)) throw EFOpenError("Cannot open file \"" + archive + "\". Is a directory");
    if (!S_ISREG(st.st_mode)) throw Exception(archive + ": not a regular file");
}

} // namespace

// Parse allows just five commands, so anything that reaches the end of this chain is d.
int RunLhaCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool showProgress) {
    try {
        const CommandLine cl = Parse(args);
        CheckArchiveName(cl.archive, cl.command == "a");
        if (cl.command == "l") return List(cl, out);
        if (cl.command == "x") return Extract(cl, out, err, showProgress, false);
        if (cl.command == "t") return Extract(cl, out, err, showProgress, true);
        if (cl.command == "a") return Add(cl, out, err, showProgress);
        return Delete(cl, out);
    } catch (const UsageError& e) {
        err << "quorvel-lha: " << Shown(e.Message()) << "\n" << kUsage;
    } catch (const Exception& e) {
        err << "quorvel-lha: " << Shown(e.Message()) << "\n";
    } catch (const std::exception& e) {
        // Any other standard exception still ends in one shown line and status 1.
        err << "quorvel-lha: " << Shown(e.what()) << "\n";
    }
    return 1;
}

} // namespace qv
