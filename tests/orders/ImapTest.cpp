// quorvel-orders reading a real IMAP server: Dovecot on loopback with a
// certificate authority of its own, thousands of messages in folders, orders
// that quorvel-order sent through a mail server, and a proxy that breaks the
// connection in the middle of a message.
#include "OrderDeskFixtures.h"
#include "OrderDeskServers.h"
#include "mail/SmtpSink.h"

#include "base/TempFiles.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

class OrderDeskImap : public ::testing::Test {
protected:
    void SetUp() override {
        marker = CreateUniqueFile(TempFolder(), "imap");
        folder = marker + " Aufträge é/";
        std::filesystem::create_directory(folder);
        db = folder + "orders é.db";
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        DeleteFileQuietly(marker);
    }

    // The options that reach the server: its authority, and the password in a file.
    static std::string Access(const TDovecot& server) {
        return "--ca-file " + ShellQuote(server.CaFile()) + " --password-file " +
               ShellQuote(server.PasswordFile()) + " ";
    }
    // Orders read back from the database, checked by Python.
    std::string Verdict(const TRecordFiles& files) {
        const std::string json = folder + "kept.json";
        const auto r = RunOrders("list --db " + ShellQuote(db) + " --json " + ShellQuote(json));
        EXPECT_EQ(r.status, 0) << r.err;
        return files.Verdict(json, true);
    }

    std::string marker, folder, db;
};

// Writes `count` messages into a folder as a mail server delivers them, one in
// ten an order (control numbers PFX-NNN-NNNNN), some already read ("S").
void Fill(const std::string& maildir, int count, const std::string& prefix, int everyOrder = 10) {
    auto record = DeskRecord();
    for (int n = 0; n < count; ++n) {
        std::string mail = NoiseMail(n);
        if (n % everyOrder == 0) {
            char control[32];
            std::snprintf(control, sizeof control, "%s-%03d-%05d", prefix.c_str(), n / 100000, n % 100000);
            record.ControlNumber = control;
            mail = MailOf(DocumentOf(record, 21), "Tue, 7 May 2024 10:00:00 +0200", n);
        }
        const std::string name = "1715000000.M" + std::to_string(n) + "P1.test";
        if (n % 7 == 3)
            WriteFileBytes(maildir + "cur/" + name + ":2,S", mail);
        else if (n % 2)
            WriteFileBytes(maildir + "cur/" + name + ":2,", mail);
        else
            WriteFileBytes(maildir + "new/" + name, mail);
    }
}

// Messages of a Maildir folder marked seen, by their file names ("NAME:2,FLAGS").
int SeenMessages(const std::string& maildir) {
    int seen = 0;
    for (const char* sub : {"cur", "new"})
        for (const auto& e : std::filesystem::directory_iterator(maildir + sub)) {
            const std::string name = e.path().filename().string();
            const auto info = name.find(":2,");
            if (e.is_regular_file() && info != std::string::npos && name.find('S', info) != std::string::npos)
                ++seen;
        }
    return seen;
}

TEST_F(OrderDeskImap, ReadsOrdersFromTheServerWithoutTouchingFlags) {
    TDovecot server;
    const std::string inbox = server.Folder("");
    Fill(inbox, 3000, "INB");
    TRecordFiles files(folder);
    const auto records = DeskRecords();
    const std::string accented = server.Folder("Bestellungen &AOk-"); // "Bestellungen é" as IMAP names it
    for (std::size_t i = 0; i < records.size(); ++i) {
        files.Add(records[i], 21);
        WriteFileBytes(
            accented + "new/a" + std::to_string(i),
            MailOf(DocumentOf(records[i], 21), "Wed, 8 May 2024 10:00:00 +0200", static_cast<int>(i)));
    }
    // Orders sent online as the program sends them, delivered by a mail server.
    const std::string sent = server.Folder("Orders");
    const auto online = DeskRecords('S');
#ifdef QV_HAVE_RENDER
    {
        TSmtpSink sink({"--starttls", "DNS:localhost,IP:127.0.0.1", "--maildir", sent});
        for (const auto& r : online) {
            const std::string json = folder + r.ControlNumber + ".json";
            WriteFileBytes(json, OrderRecordToJson(r));
            const auto s =
                RunCommand(std::string(QV_BINARY_DIR) +
                               "/tools/order/quorvel-order send --timeout 20 "
                               "--record " +
                               ShellQuote(json) + " --server localhost:" + std::to_string(sink.Port()) +
                               " --ca-file " + ShellQuote(sink.CAFile()),
                           true);
            ASSERT_EQ(s.status, 0) << s.err;
        }
    }
#else
    for (std::size_t i = 0; i < online.size(); ++i)
        WriteFileBytes(
            sent + "new/s" + std::to_string(i),
            MailOf(DocumentOf(online[i], 23), "Thu, 9 May 2024 10:00:00 +0200", static_cast<int>(i)));
#endif
    for (const auto& r : online) files.Add(r, 23);
    server.GiveMail();
    const int seenBefore = SeenMessages(inbox);
    ASSERT_GT(seenBefore, 0);

    const std::string all = "--all-folders " + Access(server) + ShellQuote(server.Address());
    auto r = RunOrders("import --db " + ShellQuote(db) + " " + all);
    ASSERT_EQ(r.status, 0) << r.err << server.Log();
    EXPECT_NE(r.err.find("310 new orders from 3010 messages not read before"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("INBOX: 100% (3000 messages)"), std::string::npos) << r.err;
    EXPECT_EQ(Verdict(files), "ok\n");
    EXPECT_NE(ReadFileBytes(folder + "kept.json")
                  .find("\"Source\": [\"" + server.Address() + "Bestellungen é, UID "),
              std::string::npos);
    // Read, not marked read.
    EXPECT_EQ(SeenMessages(inbox), seenBefore);
    EXPECT_EQ(SeenMessages(accented) + SeenMessages(sent), 0);

    r = RunOrders("import --db " + ShellQuote(db) + " " + all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("0 new orders from 0 messages"), std::string::npos) << r.err;

    // The orders of the two folders into PostgreSQL.
    if (TPostgres postgres; postgres.Available()) {
        const std::string env = "PGPASSFILE=" + ShellQuote(postgres.PassFile()) + " ";
        r = RunCommand(env + kOrdersTool + " import --quiet --db " + ShellQuote(postgres.Address()) + " " +
                           Access(server) + ShellQuote(server.Address() + "Orders") + " " +
                           ShellQuote(server.Address() + "Bestellungen é"),
                       true);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string json = folder + "pg.json";
        r = RunCommand(env + kOrdersTool + " list --db " + ShellQuote(postgres.Address()) + " --json " +
                           ShellQuote(json),
                       true);
        EXPECT_EQ(r.err, "quorvel-orders: 10 orders\n");
        EXPECT_EQ(files.Verdict(json, true), "ok\n");
    }
    EXPECT_EQ(SeenMessages(inbox), seenBefore);

    // imap:// goes over STARTTLS; the folder's name may be written as it reads.
    r = RunCommand("QV_IMAP_PASSWORD=" + ShellQuote(TDovecot::kPassword) + " " + kOrdersTool +
                       " list --ca-file " + ShellQuote(server.CaFile()) +
                       " --password-env QV_IMAP_PASSWORD " +
                       ShellQuote(server.Address(false) + "Bestellungen é"),
                   true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "quorvel-orders: 5 orders\n");
    const std::string log = server.Log();
    std::size_t logins = 0;
    for (std::size_t at = 0; (at = log.find("Login: user=<vendor>", at)) != std::string::npos; ++at) {
        ++logins;
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_NE(line.find(", TLS"), std::string::npos) << line;
    }
    EXPECT_GE(logins, 3u) << log;

    // Asked to, the messages read are marked seen: those of that folder alone.
    r = RunOrders("list --mark-seen " + Access(server) +
                  ShellQuote(server.Address() + "Bestellungen%20%C3%A9"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SeenMessages(accented), 5);
    EXPECT_EQ(SeenMessages(sent), 0);
    EXPECT_EQ(r.out.find(TDovecot::kPassword), std::string::npos);
    EXPECT_EQ(log.find(TDovecot::kPassword), std::string::npos);
}

TEST_F(OrderDeskImap, GoesOnWhereABrokenConnectionStopped) {
    TDovecot server;
    const std::string inbox = server.Folder("");
    Fill(inbox, 200, "CUT", 1);
    server.GiveMail();
    const int seenBefore = SeenMessages(inbox);
    auto address = [&](int port) { return "imaps://vendor@localhost:" + std::to_string(port) + "/INBOX"; };
    {
        // The first connection breaks in the middle of a message.
        TCuttingProxy proxy(server.ImapsPort(), [](int n) { return n == 1 ? std::size_t{150000} : 0; });
        const auto r =
            RunOrders("import --db " + ShellQuote(db) + " " + Access(server) + address(proxy.Port()));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("200 new orders from 200 messages"), std::string::npos) << r.err;
        EXPECT_EQ(proxy.Cuts(), 1);
        EXPECT_GE(proxy.Connections(), 2);
    }
    // A new connection reads on, read-only as before.
    EXPECT_EQ(SeenMessages(inbox), seenBefore);

    // A server that keeps breaking: named, what was read is kept, the next run reads the rest.
    const std::string other = folder + "other.db";
    std::atomic<bool> breaking{true};
    TCuttingProxy proxy(server.ImapsPort(), [&](int n) {
        return !breaking ? std::size_t{0} : n == 1 ? std::size_t{150000} : std::size_t{2000};
    });
    const std::string import =
        "import --db " + ShellQuote(other) + " " + Access(server) + address(proxy.Port());
    auto r = RunOrders(import);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(address(proxy.Port()) + ", UID "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(tried 3 times)"), std::string::npos) << r.err;
    const auto kept = RunOrders("list --db " + ShellQuote(other));
    const auto count = std::count(kept.out.begin(), kept.out.end(), '\n') - 1;
    EXPECT_GT(count, 0);
    EXPECT_LT(count, 200);
    breaking = false;
    r = RunOrders(import);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string rest = std::to_string(200 - count);
    EXPECT_NE(r.err.find(rest + " new orders from " + rest + " messages"), std::string::npos) << r.err;
    EXPECT_EQ(SeenMessages(inbox), seenBefore);
}

TEST_F(OrderDeskImap, RefusesWhatIsNotSafeAndNamesWhatWentWrong) {
    TDovecot server;
    Fill(server.Folder(""), 3, "SAF", 1);
    server.GiveMail();
    const std::string inbox = ShellQuote(server.Address() + "INBOX");
    struct Case {
        std::string args, said;
    };
    const std::vector<Case> cases = {
        // A certificate no authority of the system's signed.
        {"--password-file " + ShellQuote(server.PasswordFile()) + " " + inbox,
         "certificate cannot be trusted"},
        {"--ca-file " + ShellQuote(server.CaFile()) + " --password-env HOME " + inbox,
         "refused the user name or the password"},
        {Access(server) + ShellQuote(server.Address() + "Nowhere"), "the folder \"Nowhere\" cannot be read"},
    };
    for (const auto& c : cases) {
        const auto r = RunOrders("list " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ((r.out + r.err).find(TDovecot::kPassword), std::string::npos);
    }

    // A server without STARTTLS never hears the password.
    TDovecot plain(false);
    auto r =
        RunOrders("import --db " + ShellQuote(db) + " " + Access(server) + ShellQuote(plain.Address(false)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("offers no STARTTLS"), std::string::npos) << r.err;
    EXPECT_EQ(plain.Log().find("Login:"), std::string::npos) << plain.Log();

    // A server that takes the connection and says nothing: given up on in time.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(silent, 4);
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&a), &len);
    const auto start = std::chrono::steady_clock::now();
    r = RunOrders("list --timeout 2 " + Access(server) +
                  "imaps://vendor@localhost:" + std::to_string(ntohs(a.sin_port)) + "/INBOX");
    ::close(silent);
    EXPECT_EQ(r.status, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_NE(r.err.find("imaps://vendor@localhost"), std::string::npos) << r.err;
}

} // namespace
