/*
 * Runs the import and list --db commands. Import parses its options, checks the sources, loads an
 * optional card key and opens the database, then reads every source between TOrderImport's Begin
 * and Commit; TImportReader passes each message to the import and skips those an earlier run kept.
 * Afterwards it prints this run's new orders and a summary on standard error. List --db checks its
 * options against each other, refuses exports that would land on the database or its side files,
 * and then prints either totals or the stored orders, feeding one row source to the table, CSV and
 * JSON writers. Exit status 1 means problems were reported.
 */
#include "ImportCommand.h"

#include "CardKey.h"
#include "ExportFile.h"
#include "OrderDatabase.h"
#include "Progress.h"
#include "Sources.h"
#include "SqlDatabase.h"
#include "Text.h"

#include "base/Exception.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace qv {

const char* const kImportHelp =
    "  quorvel-orders import --db DATABASE [--card-key KEYFILE] [--quiet] [--verbose] [--] SOURCE...\n"
    "      keeps every order of SOURCE... once in DATABASE: an SQLite file (made when missing), or a\n"
    "      PostgreSQL server, postgresql://USER@HOST[:PORT]/NAME (the password from ~/.pgpass or "
    "PGPASSFILE).\n"
    "      A run reads only the messages no run read before, and keeps what it read all at once or\n"
    "      not at all. A resent order adds its source; a copy that differs is kept as a problem.\n"
    "      Prints the new orders and, on standard error, the problems found.\n"
    "      SOURCE is what list reads, an IMAP folder, or - for one message on standard input.\n"
    "      --card-key KEYFILE  keeps each card number enciphered (AES-256-GCM) under the key in\n"
    "                   KEYFILE (32 bytes, or 64 hex digits: openssl rand -hex 32 >KEYFILE);\n"
    "                   without it only the masked number is kept\n"
    "      --quiet      for cron: prints only new orders, problems with orders, and sources that\n"
    "                   could not be read; nothing when there is nothing new\n"
    "      --verbose    also names the messages that hold no order and could not be decoded\n"
    "      Exit status: 0 read cleanly, 1 a problem was reported, 2 nothing was kept (wrong arguments,\n"
    "      a database or key that cannot be used).\n";

const char* const kListDatabaseHelp =
    "  quorvel-orders list --db DATABASE [--since YYYY-MM-DD] [--product NAME] [--totals]\n"
    "                      [--csv OUT.csv] [--json OUT.json] [--reveal-card --card-key KEYFILE]\n"
    "      reads back the orders import kept, by mail date, as list shows them; --since keeps the\n"
    "      orders of that day and later, --product those of that product; --totals gives orders,\n"
    "      copies and revenue (price times quantity) per day and product instead.\n"
    "      --reveal-card --card-key KEYFILE shows the card numbers kept enciphered under that key.\n";

namespace {

// The one path to standard error; it is also handed to TOrderImport as its reporter, so problems
// and summaries share the "quorvel-orders:" prefix and pass through Printable.
void Say(const std::string& text) {
    std::fprintf(stderr, "quorvel-orders: %s\n", Printable(text).c_str());
}

// Returns the argument after option i and moves i onto it; ["--db"] and ["--db", ""] both throw
// "--db needs a value".
std::string Next(const std::vector<std::string>& args, std::size_t& i) {
    if (i + 1 >= args.size() || args[i + 1].empty()) throw Exception(args[i] + " needs a value");
    return args[++i];
}

// The repeat is refused before the value is read, so "--db a --db b" fails at the second --db.
void Once(std::optional<std::string>& target, const std::vector<std::string>& args, std::size_t& i) {
    if (target) throw Exception(args[i] + " given twice");
    target = Next(args, i);
}

// Counted(1, "order", "orders") gives "1 order"; 0 and 2 take the plural: "0 orders", "2 orders".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// --------------------------------------------------------------------- import

struct TImportOptions {
    std::optional<std::string> db, cardKey;
    bool quiet = false, verbose = false;
    TSourceOptions sources;
    std::vector<std::string> names;
};

// Every argument after "--" is a source name, even one that begins with '-'.
TImportOptions ParseImport(const std::vector<std::string>& args) {
    TImportOptions o;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options && a == "--") {
            options = false;
        } else if (options && a == "--db") {
            Once(o.db, args, i);
        } else if (options && a == "--card-key") {
            Once(o.cardKey, args, i);
        } else if (options && a == "--quiet") {
            o.quiet = true;
        } else if (options && a == "--verbose") {
            o.verbose = true;
        } else if (options && TakeSourceOption(args, i, o.sources)) {
        } else if (options && a.size() > 1 && a[0] == '-') {
            throw Exception("unknown option \"" + a + "\" (see --help)");
        } else {
            if (a.empty()) throw Exception("an empty source name");
            o.names.push_back(a);
        }
    }
    if (!o.db) throw Exception("import: --db DATABASE is missing (see --help)");
    if (o.names.empty()) throw Exception("import: no sources given (see --help)");
    return o;
}

// Connects ReadSource to TOrderImport: it filters out known messages, forwards mail and documents,
// counts read failures and keeps one progress display per mailbox.
class TImportReader final : public TMessageReader {
public:
    TImportReader(TOrderImport& import, bool quiet) : import_(import), quiet_(quiet) {}

    // Asks whether an earlier run kept this folder and key, so only messages not read before are
    // fetched.
    bool Wanted(const TMessagePlace& at) override { return !import_.Known(at.Folder, at.Key); }
    void Mail(const TMessagePlace& at, std::string_view message) override { import_.Mail(at, message); }
    void Document(const TMessagePlace& at, std::string_view text) override { import_.Document(at, text); }
    // A failure is counted for the exit status and reported, but reading goes on.
    void Failure(const std::string& text) override {
        ++failures_;
        Say(text);
    }
    void Progress(const std::string& mailbox, std::uint64_t messages, std::uint64_t done,
                  std::uint64_t total) override {
        if (quiet_) return;
        // The old display is destroyed before the new one is made, so it finishes its line before
        // the next mailbox starts.
        if (mailbox != mailbox_) {
            progress_.reset();
            progress_ = std::make_unique<TProgress>(mailbox);
            mailbox_ = mailbox;
        }
        (*progress_)(messages, done, total);
    }
    // Called before Commit, so the progress line is closed before the table and summary are
    // printed.
    void EndProgress() { progress_.reset(); }
    std::uint64_t Failures() const { return failures_; }

private:
    TOrderImport& import_;
    bool quiet_;
    std::uint64_t failures_ = 0;
    std::string mailbox_;
    std::unique_ptr<TProgress> progress_;
};

// ----------------------------------------------------------------- list --db

struct TListOptions {
    std::optional<std::string> db, since, product, csv, json, cardKey;
    bool totals = false, revealCard = false;
};

// Unlike import there is no "--": list --db reads only the database, so any plain argument is
// refused.
TListOptions ParseList(const std::vector<std::string>& args) {
    TListOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--db") {
            Once(o.db, args, i);
        } else if (a == "--since") {
            Once(o.since, args, i);
            if (!IsDay(*o.since))
                throw Exception("--since takes a day, YYYY-MM-DD, not \"" + *o.since + "\"");
        } else if (a == "--product") {
            Once(o.product, args, i);
        } else if (a == "--csv") {
            Once(o.csv, args, i);
        } else if (a == "--json") {
            Once(o.json, args, i);
        } else if (a == "--card-key") {
            Once(o.cardKey, args, i);
        } else if (a == "--totals") {
            o.totals = true;
        } else if (a == "--reveal-card") {
            o.revealCard = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw Exception("unknown option \"" + a + "\" for list --db (see --help)");
        } else {
            throw Exception("list --db reads the database alone, not \"" + a + "\" (import it first)");
        }
    }
    // --reveal-card and --card-key must come together: without the key nothing can be revealed,
    // and the key has no other use in list.
    if (o.revealCard && !o.cardKey)
        throw Exception(
            "--reveal-card with --db needs --card-key KEYFILE: the database keeps no card in the clear");
    if (o.cardKey && !o.revealCard) throw Exception("--card-key in list is for --reveal-card");
    // Totals are a separate table, so they cannot be combined with exports or revealed cards.
    if (o.totals && (o.csv || o.json || o.revealCard))
        throw Exception("--totals prints a table of totals; --csv, --json and --reveal-card are for orders");
    if (o.csv && o.json && *o.csv == *o.json) throw Exception("--csv and --json name the same file");
    return o;
}

// Compares device and inode; a file that does not exist yet never matches, so a new export passes.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// An export sent to standard output is the output: no table beside it.
bool IsStandardOutput(const std::string& path) {
    // Compares descriptor 1 with the path, so "--csv /dev/stdout" matches when standard output is
    // a file or pipe.
    struct stat out {
    }, target{};
    return ::fstat(1, &out) == 0 && ::stat(path.c_str(), &target) == 0 && out.st_dev == target.st_dev &&
           out.st_ino == target.st_ino;
}

// For -1205 the sign is "-", c is 1205, the fraction "5" gets a leading zero, giving "-12.05";
// 1200 gives "12.00".
std::string Amount(std::int64_t cents) {
    const std::string sign = cents < 0 ? "-" : "";
    const std::uint64_t c = static_cast<std::uint64_t>(cents < 0 ? -cents : cents);
    const std::string fraction = std::to_string(c % 100);
    return sign + std::to_string(c / 100) + "." + (fraction.size() < 2 ? "0" : "") + fraction;
}

// Collects every row first (heading, one line per day and product, and Total) because column
// widths are known only after all rows are in.
void WriteTotals(TSqlDatabase& db, const TOrderFilter& filter, std::FILE* out) {
    struct TLine {
        std::string day, product, orders, quantity, revenue;
    };
    std::vector<TLine> lines = {{"Day", "Product", "Orders", "Copies", "Revenue"}};
    std::uint64_t orders = 0, quantity = 0;
    std::int64_t cents = 0;
    bool unreadable = false;
    // One line a day and product: few enough to lay out as a table.
    ForEachTotal(db, filter, [&](const TOrderTotal& t) {
        // An empty product shows as "(no product)", and long names are cut to 60 display columns,
        // which keeps the table's width bounded.
        lines.push_back({t.Day, t.Product.empty() ? "(no product)" : Fit(Printable(t.Product), 60),
                         std::to_string(t.Orders), std::to_string(t.Quantity),
                         Amount(t.Cents) + (t.PriceUnreadable ? " *" : "")});
        orders += t.Orders;
        quantity += t.Quantity;
        cents += t.Cents;
        // A single unreadable price marks the Total line and adds the footnote.
        unreadable = unreadable || t.PriceUnreadable;
    });
    lines.push_back({"Total", "", std::to_string(orders), std::to_string(quantity),
                     Amount(cents) + (unreadable ? " *" : "")});
    std::size_t w[5] = {};
    for (const auto& l : lines) {
        const std::string* cells[] = {&l.day, &l.product, &l.orders, &l.quantity, &l.revenue};
        // Widths come from DisplayWidth, not byte counts, so multibyte names line up.
        for (int k = 0; k < 5; ++k) w[k] = std::max(w[k], DisplayWidth(*cells[k]));
    }
    std::string text;
    for (const auto& l : lines) {
        auto pad = [](const std::string& s, std::size_t width, bool right) {
            // Never negative: each width is the maximum over all lines, including this one.
            const std::string fill(width - DisplayWidth(s), ' ');
            return right ? fill + s : s + fill;
        };
        std::string row = pad(l.day, w[0], false) + "  " + pad(l.product, w[1], false) + "  " +
                          pad(l.orders, w[2], true) + "  " + pad(l.quantity, w[3], true) + "  " +
                          pad(l.revenue, w[4], true);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row + "\n";
    }
    // Explains the " *" marker put beside a revenue whose price could not be read.
    if (unreadable) text += "* a price that is no amount is left out of the revenue\n";
    // Both the write and the flush are checked, so a full disk or closed pipe is reported rather
    // than lost.
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0)
        throw Exception("cannot write the table: " + SysErrorMessage(errno));
}

} // namespace

// Source arguments are checked before the key is loaded and the database opened, so mistakes fail
// before anything is touched.
int ImportCommand(const std::vector<std::string>& args) {
    const TImportOptions o = ParseImport(args);
    CheckSources(o.names, o.sources);
    std::optional<TCardKey> key;
    if (o.cardKey) key.emplace(TCardKey::FromFile(*o.cardKey));
    const auto db = TSqlDatabase::Open(*o.db, true);

    // A null key means only masked card numbers are kept.
    TOrderImport import(*db, key ? &*key : nullptr, Say);
    if (o.verbose) import.OnUndecodable(Say);
    TImportReader reader(import, o.quiet);
    import.Begin();
    // All sources are read between Begin and Commit; an exception raised here skips Commit, so the
    // run keeps nothing.
    for (const auto& name : o.names) ReadSource(name, o.sources, reader);
    reader.EndProgress();
    import.Commit();

    if (import.NewOrders() > 0) {
        TOrderFilter filter;
        // Restricts the read-back to this run, so the table shows only orders just added.
        filter.Run = import.Run();
        WriteTable([&](const auto& each) { ForEachStoredOrder(*db, filter, nullptr, each); }, stdout);
        if (std::fflush(stdout) != 0) throw Exception("cannot write the table: " + SysErrorMessage(errno));
    }
    // Problems in orders and sources that could not be read both give status 1.
    const bool problems = import.Problems() > 0 || reader.Failures() > 0;
    if (!o.quiet) {
        std::string summary = Counted(import.NewOrders(), "new order", "new orders");
        if (import.SeenAgain() > 0) summary += " (" + std::to_string(import.SeenAgain()) + " seen again)";
        summary += " from " + Counted(import.Messages(), "message", "messages") + " not read before";
        if (import.Undecodable() > 0)
            summary += ", " + Counted(import.Undecodable(), "message", "messages") +
                       " without an order that did not decode (" +
                       (o.verbose ? "named above" : "--verbose names them") + ")";
        Say(summary + (problems ? ", with problems reported above" : ""));
    }
    return problems ? 1 : 0;
}

// Only arguments before "--" count, so a "--db" after it is not an option.
bool NamesDatabase(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--db") return true;
    }
    return false;
}

int ListDatabaseCommand(const std::vector<std::string>& args) {
    const TListOptions o = ParseList(args);
    // A file that does not exist is reported here, because only import makes one; server addresses
    // skip this check.
    if (!TSqlDatabase::IsServerAddress(*o.db)) {
        struct stat st {};
        if (::stat(o.db->c_str(), &st) != 0)
            throw Exception("there is no database \"" + *o.db +
                            "\" (import makes one): " + SysErrorMessage(errno));
    }
    // Each export is checked against the database and its "-wal", "-shm" and "-journal" files
    // before anything opens or writes.
    for (const auto* target : {&o.csv, &o.json}) {
        if (!*target) continue;
        // An export would take the database's place.
        for (const char* part : {"", "-wal", "-shm", "-journal"})
            if (SameFile(**target, *o.db + part))
                throw Exception("\"" + **target + "\" is the database itself; name another file");
        CheckExportTarget(**target, o.revealCard);
    }
    std::optional<TCardKey> key;
    if (o.cardKey) key.emplace(TCardKey::FromFile(*o.cardKey));
    const auto db = TSqlDatabase::Open(*o.db, false);
    CheckOrderDatabase(*db);
    TOrderFilter filter;
    filter.Since = o.since.value_or("");
    filter.Product = o.product.value_or("");
    if (o.totals) {
        WriteTotals(*db, filter, stdout);
        return 0;
    }
    RemoveExportsOnSignals();
    std::uint64_t orders = 0, withProblems = 0;
    // The writers may run this source up to three times (table, CSV, JSON); the counters restart
    // on each pass, so the final counts describe one pass, e.g. 5 orders rather than 10 after the
    // table and CSV.
    const TRowSource rows = [&](const std::function<void(const TOrderRow&)>& each) {
        orders = withProblems = 0;
        ForEachStoredOrder(*db, filter, key ? &*key : nullptr, [&](const TOrderRow& row) {
            ++orders;
            if (!row.Problems.empty()) ++withProblems;
            each(row);
        });
    };
    // The table is left out when an export goes to standard output, so the export is the whole
    // output.
    if (!(o.csv && IsStandardOutput(*o.csv)) && !(o.json && IsStandardOutput(*o.json))) {
        WriteTable(rows, stdout);
        if (std::fflush(stdout) != 0) throw Exception("cannot write the table: " + SysErrorMessage(errno));
    }
    if (o.csv) {
        TExportFile csv(*o.csv, o.revealCard);
        WriteCsv(rows, csv.Stream());
        csv.Commit();
    }
    if (o.json) {
        TExportFile json(*o.json, o.revealCard);
        WriteJson(rows, json.Stream());
        json.Commit();
    }
    Say(Counted(orders, "order", "orders") +
        (withProblems > 0 ? ", " + std::to_string(withProblems) + " with problems" : ""));
    // Orders stored with problems give status 1, as in import.
    return withProblems > 0 ? 1 : 0;
}

} // namespace qv
