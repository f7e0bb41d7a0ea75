// quorvel-orders: the orders customers sent, read from order documents, mails
// and mailboxes into rows a shop can process.
#include "ExportFile.h"
#include "ImapMailbox.h"
#include "ImportCommand.h"
#include "MailOrders.h"
#include "Mailboxes.h"
#include "OrderList.h"
#include "Progress.h"
#include "Sources.h"
#include "Text.h"

#include "base/Exception.h"
#include "base/Secrets.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// --help prints this text first, followed by the source, database-list and import help.
constexpr const char* kUsage =
    "usage:\n"
    "  quorvel-orders list [--csv OUT.csv] [--json OUT.json] [--reveal-card] [--] FILE...\n"
    "      reads the orders in FILE...: order documents saved for e-mail (.txt), single mails (.eml),\n"
    "      mbox files and Maildir folders, in any mix; in a mail the order may be the body, a quoted\n"
    "      reply or an attached text file. Prints a table of the orders, one row per order; an order\n"
    "      seen again (the same control number) is one row with all its sources.\n"
    "      --csv OUT    also writes every column as CSV: UTF-8 with a byte order mark, a header row,\n"
    "                   RFC 4180 quoting; a cell a spreadsheet would run as a formula starts with '\n"
    "      --json OUT   also writes every column as JSON: one array of objects\n"
    "                   (an export to standard output, /dev/stdout, comes without the table)\n"
    "      --reveal-card  shows and exports the full card numbers (exports are then owner-only);\n"
    "                   otherwise all but the last four digits are masked\n"
    "      --verbose    also names the messages that hold no order and do not decode (spam with a\n"
    "                   broken structure), which are otherwise only counted\n"
    "      Columns: ControlNumber MailDate MailFrom ProductName Price Quantity First Last Company\n"
    "      Address City State ZIP Country Email Phone Fax CardType CardNumber Month Year\n"
    "      Answer1..Answer4 Free Online Source Problems.\n"
    "      Damaged blocks, readable parts that disagree with their block, cards that fail their\n"
    "      checks and orders that came again changed are reported on standard error with their\n"
    "      source and line; the other orders still come out.\n"
    "      Exit status: 0 all orders read cleanly, 1 something was reported, 2 the command could not run.\n";

// Prints every help text to standard output; main returns 0 after it.
void Usage() {
    std::fputs(kUsage, stdout);
    std::fputs(qv::kSourceOptionsHelp, stdout);
    std::fputs(qv::kListDatabaseHelp, stdout);
    std::fputs(qv::kImportHelp, stdout);
    std::fputs("  quorvel-orders --help\n", stdout);
}

void Say(const std::string& text) {
    // Every diagnostic passes through Printable, so control characters in file names or mail
    // headers cannot reach the terminal.
    std::fprintf(stderr, "quorvel-orders: %s\n", qv::Printable(text).c_str());
}

// The parsed list command: each export target (at most once), the flags, the inputs in the order
// given, and the source options that TakeSourceOption fills.
struct TOptions {
    std::optional<std::string> csv, json;
    bool revealCard = false;
    bool verbose = false;
    std::vector<std::string> files;
    qv::TSourceOptions sources;
};

TOptions ParseList(const std::vector<std::string>& args) {
    TOptions o;
    bool options = true;
    // Options are recognised only before "--"; after it every argument is a file. TakeSourceOption
    // advances i itself when it consumes a value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--csv" || a == "--json")) {
            // The value after --csv or --json must exist and be non-empty; the loop then skips
            // over it by advancing i.
            if (i + 1 >= args.size() || args[i + 1].empty()) throw qv::Exception(a + " needs a file name");
            auto& target = a == "--csv" ? o.csv : o.json;
            if (target) throw qv::Exception(a + " given twice");
            target = args[++i];
        } else if (options && a == "--reveal-card") {
            o.revealCard = true;
        } else if (options && a == "--verbose") {
            o.verbose = true;
        } else if (options && qv::TakeSourceOption(args, i, o.sources)) {
        } else if (options && a.size() > 1 && a[0] == '-') {
            // A lone "-" is not caught here because of the size check, so it is kept as the
            // standard-input source.
            throw qv::Exception("unknown option \"" + a + "\" (see --help)");
        } else {
            if (a.empty()) throw qv::Exception("an empty file name");
            o.files.push_back(a);
        }
    }
    if (o.files.empty()) throw qv::Exception("list: no files given (see --help)");
    return o;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // An error, such as a target that does not exist yet, counts as not the same file.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

// True when the path lies in the folder or below it.
bool InFolder(const std::string& path, const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A folder that does not exist or is not a directory contains nothing.
    if (!fs::is_directory(folder, ec)) return false;
    const fs::path inside = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    // Both paths are resolved through symbolic links, and weakly_canonical allows the target not
    // to exist yet. With base /m/cur, /m/cur/out.csv is "out.csv" and lies inside, while
    // /m/other.csv is "../other.csv" and lies outside.
    const auto rest = inside.lexically_relative(base);
    return !rest.empty() && *rest.begin() != "..";
}

void CheckTargets(const TOptions& o) {
    for (const auto* target : {&o.csv, &o.json}) {
        if (!*target) continue;
        // Never write over what is being read, nor among a Maildir's messages.
        for (const auto& f : o.files) {
            if (SameFile(**target, f))
                throw qv::Exception("\"" + **target + "\" is one of the files to read");
            // A Maildir's cur, new and tmp hold one message per file, so a file written there
            // would be read back as mail. The check runs for every input, whatever its kind.
            for (const char* sub : {"/cur", "/new", "/tmp"})
                if (InFolder(**target, f + sub))
                    throw qv::Exception("\"" + **target + "\" lies in the folder \"" + f + sub +
                                        "\" of a Maildir, where a file is a message");
        }
    }
    // Comparing the names also catches two identical new files, which SameFile cannot find on disk
    // yet.
    if (o.csv && o.json && (*o.csv == *o.json || SameFile(*o.csv, *o.json)))
        throw qv::Exception("--csv and --json name the same file");
}

// An export sent to standard output (/dev/stdout, or the file it is redirected
// to) is the output: the table would make it unreadable to the program it feeds.
bool IsStandardOutput(const std::string& path) {
    struct stat out {
    }, target{};
    // Compares the device and inode of descriptor 1 with those of the path. A path that does not
    // exist, or a standard output fstat cannot read, gives false.
    return ::fstat(1, &out) == 0 && ::stat(path.c_str(), &target) == 0 && out.st_dev == target.st_dev &&
           out.st_ino == target.st_ino;
}

// Messages from an IMAP server or standard input, read as those of files are.
class TListReader final : public qv::TMessageReader {
public:
    using TMail = std::function<void(std::string_view message, const std::string& source)>;
    TListReader(qv::TOrderList& list, TMail mail) : list_(list), mail_(std::move(mail)) {}
    // The place's Source() becomes the name of the source, as in "folder, UID 42" for a server
    // message.
    void Mail(const qv::TMessagePlace& at, std::string_view message) override { mail_(message, at.Source()); }
    void Document(const qv::TMessagePlace& at, std::string_view text) override {
        // Documents carry no mail date or sender, so both are left empty.
        for (const auto& o : qv::OrdersInDocument(text)) list_.Add(o, at.Source(), "", "");
    }
    void Failure(const std::string& text) override { list_.Report(text); }
    void Progress(const std::string& mailbox, std::uint64_t messages, std::uint64_t done,
                  std::uint64_t total) override {
        // A new TProgress is made whenever the mailbox name changes, and the previous one is
        // destroyed before the new one is constructed.
        if (mailbox != mailbox_) {
            progress_.reset();
            progress_ = std::make_unique<qv::TProgress>(mailbox);
            mailbox_ = mailbox;
        }
        (*progress_)(messages, done, total);
    }

private:
    qv::TOrderList& list_;
    TMail mail_;
    std::string mailbox_;
    std::unique_ptr<qv::TProgress> progress_;
};

void ReadInput(const std::string& path, qv::TOrderList& list, const qv::TSourceOptions& sources) {
    using namespace qv;
    // The UTF-8 form of the path names the source in reports; the raw path is still used to open
    // the files.
    const std::string label = ToUtf8(path);
    // Shared by every kind of input. Problems are reported with the source, and each order is
    // added with the mail's date and sender. A message that yields no order and does not decode is
    // recorded as noise, with only its first reason.
    auto mail = [&list](std::string_view message, const std::string& source) {
        TMailOrders m = OrdersInMail(message);
        for (const auto& p : m.Problems) list.Report(source + ": " + p);
        for (const auto& o : m.Orders) list.Add(o, source, m.Date, m.From);
        if (!m.Undecoded.empty()) list.Noise(source + ": " + m.Undecoded.front() + "; it holds no order");
    };
    // Standard input and IMAP addresses go through ReadSource; every other input is classified on
    // disk.
    if (IsStandardInput(path) || TImapMailbox::IsAddress(path)) {
        TListReader reader(list, mail);
        ReadSource(path, sources, reader);
        return;
    }
    TInputKind kind;
    std::string bytes;
    // When a file cannot be classified or read, it is reported and skipped, and the remaining
    // inputs are still read.
    try {
        kind = InputKindOf(path);
        // Only single documents and mails are read whole; mboxes and Maildirs are handed over
        // message by message.
        if (kind == TInputKind::Document || kind == TInputKind::Mail) bytes = ReadWholeFile(path);
    } catch (const Exception& e) {
        list.Report(ToUtf8(e.Message()));
        return;
    }
    switch (kind) {
    case TInputKind::Document:
        for (const auto& o : OrdersInDocument(bytes)) list.Add(o, label, "", "");
        break;
    case TInputKind::Mail:
        mail(bytes, label);
        break;
    case TInputKind::Mbox: {
        qv::TProgress progress(label);
        try {
            ForEachMboxMessage(
                path,
                [&](std::uint64_t number, std::string_view message) {
                    // Each mbox message is named by its number, as in "orders.mbox, message 3".
                    mail(message, label + ", message " + std::to_string(number));
                },
                std::ref(progress));
        } catch (const Exception& e) {
            // An error while reading an mbox is reported; orders already added from earlier
            // messages are kept.
            list.Report(ToUtf8(e.Message()));
        }
        break;
    }
    case TInputKind::Maildir:
        // Covers the Maildir itself, plus its Maildir++ folders when AllFolders is set; each
        // folder gets its own progress.
        for (const auto& folder : MaildirFolders(path, sources.AllFolders)) {
            qv::TProgress progress(ToUtf8(folder));
            // Errors come through a callback, so one unreadable message does not stop the rest of
            // the folder.
            ForEachMaildirMessage(
                folder,
                [&](const std::string& file, std::string_view message) { mail(message, ToUtf8(file)); },
                [&](const std::string& error) { list.Report(ToUtf8(error)); }, std::ref(progress));
        }
        break;
    }
}

int List(const std::vector<std::string>& args) {
    // All checks of sources, targets and export names run before any input is read.
    const TOptions o = ParseList(args);
    qv::CheckSources(o.files, o.sources);
    CheckTargets(o);
    // A wrong name fails at once, not after a long read; the files themselves are
    // made at the end, so that an interrupted run leaves nothing half done.
    for (const auto* target : {&o.csv, &o.json})
        if (*target) qv::CheckExportTarget(**target, o.revealCard);
    qv::RemoveExportsOnSignals();

    // Problems always go to Say. Noise is named only with --verbose; otherwise the callback is
    // null and the summary gives just the count.
    qv::TOrderList list(o.revealCard, Say, o.verbose ? std::function<void(const std::string&)>(Say) : nullptr);
    // A file named twice (overlapping wildcards, "./a" and "a") is read once, so
    // that its orders do not look resent.
    std::set<std::pair<dev_t, ino_t>> read;
    for (const auto& f : o.files) {
        struct stat st {};
        // An input that stat cannot see, such as an IMAP address, is never recorded, so it is read
        // each time it is named.
        if (::stat(f.c_str(), &st) == 0 && !read.emplace(st.st_dev, st.st_ino).second) {
            Say(qv::ToUtf8(f) + " was named before; it is read once");
            continue;
        }
        ReadInput(f, list, o.sources);
    }

    // The table is skipped when either export goes to standard output.
    if (!(o.csv && IsStandardOutput(*o.csv)) && !(o.json && IsStandardOutput(*o.json))) {
        qv::WriteTable(list, stdout);
        // fflush brings out a write error, such as a full disk or a closed pipe, before the
        // exports are written.
        if (std::fflush(stdout) != 0)
            throw qv::Exception("cannot write the table: " + qv::SysErrorMessage(errno));
    }
    if (o.csv) {
        qv::TExportFile csv(*o.csv, o.revealCard);
        qv::WriteCsv(list, csv.Stream());
        csv.Commit();
    }
    if (o.json) {
        qv::TExportFile json(*o.json, o.revealCard);
        qv::WriteJson(list, json.Stream());
        json.Commit();
    }
    // Orders counts every order read and Rows the distinct ones, so 5 orders in 3 rows print "3
    // orders (2 seen again)".
    const std::uint64_t again = list.Orders() - list.Rows();
    std::fprintf(stderr, "quorvel-orders: %llu order%s", static_cast<unsigned long long>(list.Rows()),
                 list.Rows() == 1 ? "" : "s");
    if (again > 0) std::fprintf(stderr, " (%llu seen again)", static_cast<unsigned long long>(again));
    // Spam with a broken structure is no order to report, but is not passed over in silence.
    if (const std::uint64_t noise = list.NoiseCount(); noise > 0)
        std::fprintf(stderr, ", %llu message%s without an order that did not decode (%s)",
                     static_cast<unsigned long long>(noise), noise == 1 ? "" : "s",
                     o.verbose ? "named above" : "--verbose names them");
    std::fprintf(stderr, "%s\n", list.AnyProblem() ? ", with problems reported above" : "");
    // Exits with 1 when anything was reported; status 2 comes from main's catch when the command
    // could not run.
    return list.AnyProblem() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Called first, before any argument or input is read.
    qv::KeepOutOfCoreDumps(); // orders hold card numbers
    const std::vector<std::string> args(argv + 1, argv + argc);
    // --help or -h as the first argument prints help even when no command is given.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        Usage();
        return 0;
    }
    try {
        if (args.empty()) throw qv::Exception("no command given (see --help)");
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        // Any later argument that is --help or -h prints help instead of running the command, even
        // one given after "--".
        for (const auto& a : rest)
            if (a == "--help" || a == "-h") {
                Usage();
                return 0;
            }
        // list goes to the database listing when NamesDatabase accepts the arguments; otherwise it
        // reads files.
        if (args[0] == "list") return qv::NamesDatabase(rest) ? qv::ListDatabaseCommand(rest) : List(rest);
        if (args[0] == "import") return qv::ImportCommand(rest);
        throw qv::Exception("unknown command \"" + args[0] + "\" (see --help)");
    } catch (const std::exception& e) {
        Say(e.what());
        return 2;
    }
}
