// The mailbox readers of quorvel-orders, with a mail program at work on the
// mailbox while it is read.
#include "Mailboxes.h"

#include "base/Streams.h"
#include "support/ScratchFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace qv;

namespace {

TEST(Maildir, ReadsEachMessageOnceWhileAMailProgramMovesAndMarksThem) {
    const std::string box = qv::test::ScratchFolder("orders", "maildir é") + "/Post fach";
    for (const char* sub : {"", "/new", "/cur", "/tmp"}) std::filesystem::create_directory(box + sub);
    std::map<std::string, int> seen; // by unique name
    for (int i = 1; i <= 6; ++i) WriteFileBytes(box + "/new/100" + std::to_string(i) + ".M1P1.host", "new");
    for (int i = 7; i <= 9; ++i) WriteFileBytes(box + "/cur/100" + std::to_string(i) + ".M1P1.host:2,S", "cur");
    // Enough read ones for the reader to keep many names.
    for (int i = 0; i < 600; ++i) WriteFileBytes(box + "/cur/" + std::to_string(5000 + i) + ".M2P2.host:2,S", "old");
    bool moved = false;
    std::vector<std::string> failures;
    ForEachMaildirMessage(
        box,
        [&](const std::string& path, std::string_view) {
            const std::string name = std::filesystem::path(path).filename().string();
            ++seen[name.substr(0, name.find(':'))];
            if (moved) return;
            moved = true;
            // As the first message is read, the mail program takes every new one
            // to cur/ and marks an old one answered.
            for (const auto& e : std::filesystem::directory_iterator(box + "/new"))
                std::filesystem::rename(e.path(), box + "/cur/" + e.path().filename().string() + ":2,S");
            std::filesystem::rename(box + "/cur/1008.M1P1.host:2,S", box + "/cur/1008.M1P1.host:2,RS");
        },
        [&](const std::string& error) { failures.push_back(error); }, nullptr);
    EXPECT_TRUE(failures.empty()) << failures.front();
    ASSERT_EQ(seen.size(), 609u);
    for (const auto& [unique, times] : seen) EXPECT_EQ(times, 1) << unique;
}

} // namespace
