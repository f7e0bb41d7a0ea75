// quorvel-orders import and list --db against real databases: SQLite files and a
// PostgreSQL server started for the test. Orders come from Maildirs, mbox files
// and standard input; what is kept is read back through list --db and checked
// field by field by Python.
#include "OrderDeskFixtures.h"
#include "OrderDeskServers.h"

#include "base/TempFiles.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

using namespace qv;
using namespace qv::test;

namespace {

class OrderImport : public ::testing::Test {
protected:
    void SetUp() override {
        marker = CreateUniqueFile(TempFolder(), "desk");
        folder = marker + " Aufträge é 注文/";
        std::filesystem::create_directory(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    std::string Maildir(const std::string& name) {
        const std::string path = folder + name + "/";
        for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(path + sub);
        return path;
    }
    static void Put(const std::string& maildir, const std::string& name, const std::string& bytes) {
        WriteFileBytes(maildir + "new/" + name, bytes);
    }
    // Every row that list --db gives, as JSON.
    std::string Kept(const std::string& db, const std::string& more = "") {
        const std::string json = folder + "kept.json";
        const auto r = RunOrders("list --db " + ShellQuote(db) + " --json " + ShellQuote(json) + " " + more);
        EXPECT_LE(r.status, 1) << r.err;
        return FileExists(json) ? ReadFileBytes(json) : "";
    }

    std::string marker, folder;
};

// Five orders, a reply quoting the first, mails without an order, and junk.
void FillMailbox(const std::string& maildir, const std::vector<TOrderRecord>& records, TRecordFiles& files) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const int method = i == 1 ? 23 : 21;
        files.Add(records[i], method);
        WriteFileBytes(maildir + "new/order" + std::to_string(i),
                       MailOf(DocumentOf(records[i], method),
                              "Tue, 7 May 2024 10:2" + std::to_string(i) + ":05 +0200", static_cast<int>(i)));
    }
    std::string quoted;
    for (const auto& line : TextLines(DocumentOf(records[0], 21))) quoted += "> " + line + "\r\n";
    WriteFileBytes(maildir + "cur/reply:2,S",
                   "From: Orders <orders@kestrune.example>\r\nSubject: Re: Order\r\n"
                   "Date: Wed, 8 May 2024 08:00:00 +0200\r\n\r\nThank you.\r\n\r\n" +
                       quoted);
    for (int n = 0; n < 3; ++n) WriteFileBytes(maildir + "new/question" + std::to_string(n), NoiseMail(n));
    for (int n = 0; n < 2; ++n) WriteFileBytes(maildir + "new/junk" + std::to_string(n), JunkMail(n));
}

// The bytes of an SQLite database and its write-ahead log.
std::string DatabaseBytes(const std::string& db) {
    std::string bytes = ReadFileBytes(db);
    if (FileExists(db + "-wal")) bytes += ReadFileBytes(db + "-wal");
    return bytes;
}

// Runs an import and kills it (SIGKILL) as soon as it reports progress, deep in its transaction.
int KillImportMidway(const std::vector<std::string>& args) {
    int err[2];
    if (::pipe(err) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>(kOrdersTool.c_str()), const_cast<char*>("import")};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (rc != 0) return -1;
    std::string said;
    char c;
    while (said.find('%') == std::string::npos && ::read(err[0], &c, 1) == 1) said += c;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(err[0]);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

// A Maildir of `count` messages, one in ten an order of its own.
void FillLargeMailbox(const std::string& maildir, int count) {
    auto record = DeskRecord();
    for (int n = 0; n < count; ++n) {
        if (n % 10 != 0) {
            WriteFileBytes(maildir + "new/m" + std::to_string(n), NoiseMail(n));
            continue;
        }
        char control[32];
        std::snprintf(control, sizeof control, "LRG-%03d-%05d", n / 10000, n % 10000);
        record.ControlNumber = control;
        WriteFileBytes(maildir + "new/m" + std::to_string(n),
                       MailOf(DocumentOf(record, 21), "Tue, 7 May 2024 11:00:00 +0200", n));
    }
}

TEST_F(OrderImport, KeepsEveryFieldOnceInSqlite) {
    const std::string box = Maildir("Post fach"), db = folder + "Bestellungen é.db";
    TRecordFiles files(folder);
    const auto records = DeskRecords();
    FillMailbox(box, records, files);
    // A Maildir++ folder, read with --all-folders alone.
    const std::string sub = Maildir("Post fach/.Bestellungen &AOk-");
    const auto other = DeskRecords('B');
    WriteFileBytes(sub + "new/other", MailOf(DocumentOf(other[0], 21), "Thu, 9 May 2024 10:00:00 +0200", 9));

    auto r = RunOrders("import --db " + ShellQuote(db) + " " + ShellQuote(box));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& rec : records) EXPECT_NE(r.out.find(rec.ControlNumber), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BBB-111"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("5 new orders (1 seen again) from 11 messages"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 messages without an order that did not decode"), std::string::npos) << r.err;
    EXPECT_FALSE(ShowsACard(r.out + r.err + DatabaseBytes(db), records));

    const std::string kept = Kept(db);
    EXPECT_EQ(files.Verdict(folder + "kept.json", true), "ok\n");
    // The order and the vendor's reply: one row, both messages.
    EXPECT_NE(kept.find("\"Source\": [\"" + box.substr(0, box.size() - 1) + ", new/order0\", \"" +
                        box.substr(0, box.size() - 1) + ", cur/reply:2,S\"]"),
              std::string::npos)
        << kept;
    EXPECT_NE(kept.find("\"MailDate\": \"2024-05-07T10:20:05+02:00\", \"MailFrom\": \"Customer 0 "
                        "<customer0@example.com>\""),
              std::string::npos)
        << kept;

    // Again: nothing new, nothing changed.
    r = RunOrders("import --db " + ShellQuote(db) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("0 new orders from 0 messages not read before"), std::string::npos) << r.err;
    EXPECT_EQ(Kept(db), kept);

    // With the Maildir++ folders, their order comes in; the rest is known.
    r = RunOrders("import --all-folders --db " + ShellQuote(db) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("BBB-111-BBBBB"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 new order from 1 message"), std::string::npos) << r.err;
    // list reads the same folders.
    r = RunOrders("list --all-folders " + ShellQuote(box));
    EXPECT_NE(r.out.find("BBB-111-BBBBB"), std::string::npos) << r.out;
}

TEST_F(OrderImport, KeepsCardsEncipheredUnderTheVendorsKey) {
    const std::string box = Maildir("box"), db = folder + "orders.db", key = folder + "card key";
    TRecordFiles files(folder);
    const auto records = DeskRecords();
    FillMailbox(box, records, files);
    WriteFileBytes(key, "5f1d3c0a9be24e7788a6c3d2e1f00b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f70\n");
    auto r =
        RunOrders("import --card-key " + ShellQuote(key) + " --db " + ShellQuote(db) + " " + ShellQuote(box));
    ASSERT_EQ(r.status, 0) << r.err;
    // A copy of the database alone reveals no card.
    EXPECT_FALSE(ShowsACard(r.out + r.err + DatabaseBytes(db), records));

    const std::string json = folder + "revealed.json";
    r = RunOrders("list --db " + ShellQuote(db) + " --reveal-card --card-key " + ShellQuote(key) +
                  " --json " + ShellQuote(json));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files.Verdict(json, false), "ok\n");
    EXPECT_NE(r.out.find("AMEX 3782 8224 6310 005"), std::string::npos) << r.out;
    struct stat st {};
    ASSERT_EQ(::stat(json.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Another key opens nothing, and says so.
    const std::string wrong = folder + "wrong.key";
    WriteFileBytes(wrong, std::string(32, '\x42'));
    r = RunOrders("list --db " + ShellQuote(db) + " --reveal-card --card-key " + ShellQuote(wrong));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(ShowsACard(r.out + r.err, records));
    EXPECT_NE(r.out.find("VISA **** **** **** 1111"), std::string::npos) << r.out;

    struct Case {
        std::string args, said;
    };
    const std::vector<Case> refused = {
        {"list --db " + ShellQuote(db) + " --reveal-card", "needs --card-key"},
        {"list --db " + ShellQuote(db) + " --card-key " + ShellQuote(key), "is for --reveal-card"},
        {"import --card-key " + ShellQuote(box + "new/order0") + " --db " + ShellQuote(db) + " " +
             ShellQuote(box),
         "holds no card key"},
        {"import --card-key " + ShellQuote(folder + "missing.key") + " --db " + ShellQuote(db) + " " +
             ShellQuote(box),
         "cannot read the card key"},
    };
    for (const auto& c : refused) {
        r = RunOrders(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
    }
}

TEST_F(OrderImport, AddsTheSourceOfAResentOrderAndKeepsAChangedCopyAsAProblem) {
    const std::string box = Maildir("box"), db = folder + "orders.db";
    auto record = DeskRecord();
    record.ControlNumber = "AAA-111-BBBBB";
    Put(box, "first", MailOf(DocumentOf(record, 21), "Tue, 7 May 2024 10:00:00 +0200", 1));
    auto r = RunOrders("import --db " + ShellQuote(db) + " " + ShellQuote(box));
    ASSERT_EQ(r.status, 0) << r.err;

    // Resent, and sent before the first copy (a delayed mail): its date is the order's.
    Put(box, "again", MailOf(DocumentOf(record, 21), "Mon, 6 May 2024 18:00:00 +0200", 2));
    r = RunOrders("import --db " + ShellQuote(db) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("0 new orders (1 seen again) from 1 message"), std::string::npos) << r.err;
    std::string kept = Kept(db);
    EXPECT_NE(
        kept.find("new/first\", \"" + box.substr(0, box.size() - 1) + ", new/again\"], \"Problems\": []"),
        std::string::npos)
        << kept;
    EXPECT_NE(kept.find("\"MailDate\": \"2024-05-06T18:00:00+02:00\", \"MailFrom\": \"Customer 2"),
              std::string::npos)
        << kept;

    // A copy with another quantity and card: kept as a problem, the card unseen.
    auto changed = record;
    changed.Quantity = "2";
    changed.CardNumber = "4012 8888 8888 1881";
    Put(box, "changed", MailOf(DocumentOf(changed, 21), "Wed, 8 May 2024 10:00:00 +0200", 3));
    r = RunOrders("import --quiet --db " + ShellQuote(db) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string flag = ": the order AAA-111-BBBBB came again with another quantity and card\n";
    EXPECT_NE(r.err.find(box.substr(0, box.size() - 1) + ", new/changed, the body, line "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(flag), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err; // quiet: the problem alone
    r = RunOrders("list --db " + ShellQuote(db));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("1 order, 1 with problems"), std::string::npos) << r.err;
    kept = Kept(db);
    EXPECT_NE(kept.find(flag.substr(2, flag.size() - 3) + "\"]}"), std::string::npos) << kept;
    EXPECT_FALSE(ShowsACard(kept + r.out + r.err, {changed, record}));
    EXPECT_NE(kept.find("\"Quantity\": \"1\""), std::string::npos); // the first copy stays
}

TEST_F(OrderImport, SpeaksForCronByItsOutputAndExitStatus) {
    const std::string box = Maildir("box"), db = folder + "orders.db";
    auto record = DeskRecord();
    record.ControlNumber = "AAA-111-BBBBB";
    auto damaged = record;
    damaged.ControlNumber = "DDD-444-DDDDD";
    std::string damagedMail = MailOf(DocumentOf(damaged, 21), "Tue, 7 May 2024 10:00:00 +0200", 2);
    damagedMail.erase(damagedMail.find("[NAMF]") + 7, 1); // a hex digit lost on the way
    struct Step {
        std::string name, mail;
        int status;
        bool printsOrder; // on standard output
        std::string said; // on standard error, all of it
    };
    const std::vector<Step> steps = {
        {"", "", 0, false, ""},
        {"order", MailOf(DocumentOf(record, 21), "Tue, 7 May 2024 10:00:00 +0200", 1), 0, true, ""},
        {"", "", 0, false, ""},
        {"junk", JunkMail(1), 0, false, ""},
        {"damaged", damagedMail, 1, true, "has an odd number of hex digits\n"},
        {"", "", 0, false, ""},
    };
    for (const auto& s : steps) {
        if (!s.name.empty()) Put(box, s.name, s.mail);
        const auto r = RunOrders("import --quiet --db " + ShellQuote(db) + " " + ShellQuote(box));
        EXPECT_EQ(r.status, s.status) << s.name << ": " << r.err;
        EXPECT_EQ(r.out.find("Control number") != std::string::npos, s.printsOrder)
            << s.name << ": " << r.out;
        if (s.said.empty())
            EXPECT_EQ(r.err, "") << s.name;
        else
            EXPECT_TRUE(r.err.size() >= s.said.size() && r.err.substr(r.err.size() - s.said.size()) == s.said)
                << s.name << ": " << r.err;
    }
    // --verbose names the junk that --quiet leaves out.
    Put(box, "junk2", JunkMail(2));
    auto r = RunOrders("import --verbose --db " + ShellQuote(db) + " " + ShellQuote(box));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(
        r.err.find(
            "new/junk2: the message's MIME structure is damaged (Cannot find boundary); it holds no order"),
        std::string::npos)
        << r.err;
    // A source that cannot be read is said even in quiet mode.
    r = RunOrders("import --quiet --db " + ShellQuote(db) + " " + ShellQuote(folder + "missing"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;

    // Nothing runs, nothing is made.
    WriteFileBytes(folder + "not a database", "just text, not SQLite\n");
    struct Case {
        std::string args, said;
    };
    const std::string fresh = ShellQuote(folder + "fresh.db");
    const std::vector<Case> refused = {
        {"import " + ShellQuote(box), "--db DATABASE is missing"},
        {"import --db " + fresh, "no sources given"},
        {"import --db " + fresh + " --bogus " + ShellQuote(box), "unknown option"},
        {"import --db " + ShellQuote(folder + "not a database") + " " + ShellQuote(box), "not a database"},
        {"list --db " + fresh, "there is no database"},
        {"list --db " + ShellQuote(db) + " --since yesterday", "--since takes a day"},
        {"list --db " + ShellQuote(db) + " " + ShellQuote(box), "reads the database alone"},
        {"list --db " + ShellQuote(db) + " --csv " + ShellQuote(db), "is the database itself"},
        {"import --db " + fresh + " imaps://vendor:secret@localhost/INBOX", "holds a password"},
        {"import --db " + fresh + " imaps://vendor@localhost/INBOX", "needs --password-file"},
        {"import --db " + fresh + " --password-env QV_NO_SUCH_VARIABLE imaps://vendor@localhost/INBOX",
         "QV_NO_SUCH_VARIABLE holds no password"},
        {"list imaps://localhost/INBOX --password-env HOME", "names no user"},
    };
    for (const auto& c : refused) {
        r = RunOrders(c.args);
        EXPECT_EQ(r.status, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(FileExists(folder + "fresh.db"));
    EXPECT_EQ(RunOrders("list --db " + ShellQuote(db)).status, 1); // the damaged order is still there
    EXPECT_EQ(ReadFileBytes(folder + "not a database"), "just text, not SQLite\n");
}

TEST_F(OrderImport, TakesOneMessageOnStandardInput) {
    const std::string db = folder + "orders.db", mail = folder + "delivered.eml", doc = folder + "order.txt";
    auto record = DeskRecord();
    record.ControlNumber = "STD-111-INPUT";
    // As a delivery agent hands it: with its mbox "From " line.
    WriteFileBytes(mail, "From customer1@example.com Tue May  7 10:00:00 2024\n" +
                             MailOf(DocumentOf(record, 23), "Tue, 7 May 2024 10:00:00 +0200", 1));
    const std::string import = "import --db " + ShellQuote(db) + " - <" + ShellQuote(mail);
    auto r = RunOrders(import);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("STD-111-INPUT"), std::string::npos) << r.out;
    r = RunOrders(import);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 new orders from 0 messages"), std::string::npos) << r.err;
    EXPECT_NE(Kept(db).find("\"Source\": [\"standard input, Message-ID <1@test.example>\"]"),
              std::string::npos)
        << Kept(db);
    WriteFileBytes(doc, DocumentOf(record, 21));
    r = RunOrders("list - <" + ShellQuote(doc));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("STD-111-INPUT"), std::string::npos) << r.out;
}

TEST_F(OrderImport, ListsByDateAndProductWithTotals) {
    const std::string box = Maildir("box"), db = folder + "orders.db";
    const auto records = DeskRecords();
    // Mail dates in another order than the files', and across time zones.
    const char* dates[] = {"Tue, 7 May 2024 23:30:00 -0400", "Tue, 7 May 2024 09:00:00 +0200",
                           "Wed, 8 May 2024 12:00:00 +0000", "Thu, 9 May 2024 08:00:00 +0200",
                           "Thu, 9 May 2024 07:00:00 +0200"};
    for (std::size_t i = 0; i < records.size(); ++i)
        Put(box, "m" + std::to_string(i), MailOf(DocumentOf(records[i], 21), dates[i], static_cast<int>(i)));
    ASSERT_EQ(RunOrders("import --quiet --db " + ShellQuote(db) + " " + ShellQuote(box)).status, 0);

    auto order = [&](const std::string& args) {
        const std::string kept = Kept(db, args);
        std::string controls;
        for (std::size_t at = 0; (at = kept.find("\"ControlNumber\": \"", at)) != std::string::npos; at += 18)
            controls += kept.substr(at + 18, 3) + " ";
        return controls;
    };
    EXPECT_EQ(order(""), "AAA AAA AAA AAA AAA ");
    const std::string all = Kept(db);
    std::vector<std::string> sequence;
    for (std::size_t at = 0; (at = all.find("\"ControlNumber\": \"", at)) != std::string::npos; at += 18)
        sequence.push_back(all.substr(at + 18 + 4, 3));
    // By the time the mails were written, whatever their zones.
    EXPECT_EQ(sequence, (std::vector<std::string>{"222", "111", "333", "555", "444"})) << all;
    EXPECT_EQ(Kept(db, "--since 2024-05-08").find("AAA-222"), std::string::npos);
    EXPECT_NE(Kept(db, "--since 2024-05-08").find("AAA-555"), std::string::npos);
    const std::string tessarn = Kept(db, "--product Tessarn");
    EXPECT_EQ(tessarn.find("Deluxe"), std::string::npos);
    EXPECT_EQ(std::count(tessarn.begin(), tessarn.end(), '\n'), 6) << tessarn; // four rows

    const auto r = RunOrders("list --db " + ShellQuote(db) + " --totals");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Day         Product                                      Orders  Copies  Revenue\n"
                     "2024-05-07  Tessarn                                           1       1    19.95\n"
                     "2024-05-07  Tessarn Deluxe Edition for the whole family       1       3   148.50\n"
                     "2024-05-08  Tessarn                                           1       1     0.00\n"
                     "2024-05-09  Tessarn                                           2       2    39.90\n"
                     "Total                                                         5       7   208.35\n");
    EXPECT_NE(RunOrders("list --db " + ShellQuote(db) + " --totals --since 2024-05-09").out.find("Total  "),
              std::string::npos);
}

// The same import into each database kind, killed in its transaction.
class KilledImport : public OrderImport, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledImport, LeavesTheDatabaseAsItWas) {
    std::unique_ptr<TPostgres> server;
    std::string db = folder + "orders.db";
    if (GetParam()) {
        server = std::make_unique<TPostgres>();
        if (!server->Available()) GTEST_SKIP() << "PostgreSQL is not installed";
        db = server->Address();
        ::setenv("PGPASSFILE", server->PassFile().c_str(), 1);
    }
    const std::string small = Maildir("small"), large = Maildir("large");
    TRecordFiles files(folder);
    FillMailbox(small, DeskRecords(), files);
    ASSERT_EQ(RunOrders("import --quiet --db " + ShellQuote(db) + " " + ShellQuote(small)).status, 0);
    const std::string before = Kept(db);
    FillLargeMailbox(large, 4000);

    EXPECT_EQ(KillImportMidway({"--db", db, large}), SIGKILL);
    EXPECT_EQ(Kept(db), before);
    // Nothing of it stays in the way: the next run takes everything.
    const auto r = RunOrders("import --db " + ShellQuote(db) + " " + ShellQuote(large));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("400 new orders from 4000 messages"), std::string::npos) << r.err;
    ::unsetenv("PGPASSFILE");
}

INSTANTIATE_TEST_SUITE_P(Databases, KilledImport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST_F(OrderImport, KeepsEveryFieldOnceInPostgres) {
    TPostgres server;
    if (!server.Available()) GTEST_SKIP() << "PostgreSQL is not installed";
    // The shop's own tables stay as they are.
    server.Sql(
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, what TEXT); INSERT INTO orders VALUES (1, 'chairs')");
    const std::string box = Maildir("Post fach");
    TRecordFiles files(folder);
    const auto records = DeskRecords();
    FillMailbox(box, records, files);
    const std::string db = server.Address(), env = "PGPASSFILE=" + ShellQuote(server.PassFile()) + " ";

    auto r = RunCommand(env + kOrdersTool + " import --db " + ShellQuote(db) + " " + ShellQuote(box), true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("5 new orders (1 seen again) from 11 messages"), std::string::npos) << r.err;
    const std::string json = folder + "pg.json";
    r = RunCommand(env + kOrdersTool + " list --db " + ShellQuote(db) + " --json " + ShellQuote(json), true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files.Verdict(json, true), "ok\n");
    EXPECT_FALSE(ShowsACard(server.Sql("SELECT * FROM quorvel_orders"), records));
    EXPECT_EQ(server.Sql("SELECT count(*) FROM quorvel_sources"), "6\n");

    r = RunCommand(env + kOrdersTool + " import --db " + ShellQuote(db) + " " + ShellQuote(box), true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM quorvel_orders"), "5\n");
    EXPECT_EQ(server.Sql("SELECT * FROM orders"), "1|chairs\n");

    // A NUL in a field, which PostgreSQL's text cannot hold, stops nothing.
    auto nul = DeskRecords('N')[0];
    std::string mail = MailOf(DocumentOf(nul, 21), "Fri, 10 May 2024 10:00:00 +0200", 7);
    mail.replace(mail.find("[NAMF]") + 8, 2, "00");
    WriteFileBytes(box + "new/nul", mail);
    r = RunCommand(env + kOrdersTool + " import --db " + ShellQuote(db) + " " + ShellQuote(box), true);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(server.Sql("SELECT first_name FROM quorvel_orders WHERE control_number = 'NNN-111-BBBBB'"),
              "R\xE2\x90\x80"
              "n\xC3\xA9"
              "e\n");

    // The password travels in the pgpass file, never on the command line.
    r = RunOrders("import --db 'postgresql://vendor:open%20sesame@localhost/shop' " + ShellQuote(box));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("holds a password"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("sesame"), std::string::npos) << r.err;
    r = RunCommand("PGPASSFILE=/nonexistent " + kOrdersTool + " list --db " + ShellQuote(db), true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot connect to the database"), std::string::npos) << r.err;
}

} // namespace
