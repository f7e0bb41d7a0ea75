// The carried runtime's format and its cache: a small image packed as the build packs the
// real one, unpacked by the cache's rules into real folders, by a customer's account (a
// process of its own without root's rights) wherever rights matter.
#include "runtime/RuntimeCache.h"
#include "base/Streams.h"
#include "runtime/RuntimePacker.h"
#include "runtime/X86Filter.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace qv::runtime {
namespace {

namespace fs = std::filesystem;

// Bytes from mt19937 seeded per call, so the same seed gives the same bytes on every run and the
// packed image repeats from run to run; each draw keeps only its low 8 bits.
std::string RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

// An ELF-looking file full of calls, and a few ordinary ones in folders.
std::vector<TPackedFile> SmallRuntime() {
    // The literal is split so the hex escape stops after 7f; written as one string, the E and F
    // would be read as further hex digits of the escape.
    std::string elf = "\x7f"
                      "ELF";
    // Each turn adds 8 bytes: E8, a 4-byte relative operand, then 3 fixed bytes. The operand drops
    // by 5 a turn, so i = 0 gives 0x1000, i = 1 gives 0x0FFB, and late turns go negative. That
    // yields 4 + 160000 bytes of dense call-shaped code.
    for (int i = 0; i < 20000; ++i) {
        elf += '\xE8';
        const std::int32_t rel = 0x1000 - i * 5;
        // Copies the operand in host byte order, which is little-endian on the x86-64 hosts this
        // runtime targets.
        elf.append(reinterpret_cast<const char*>(&rel), 4);
        elf += "\x48\x89\xC7";
    }
    // Six entries, in the order the index test relies on (Entries[1] filtered, Entries[4] not).
    // They cover an empty file, nested folders, random and code-like data, and both 0755 and 0644;
    // ExpectUnpacked checks that the owner-execute bit follows the mode.
    return {
        {"ld-linux-x86-64.so.2", 0755, elf},
        {"lib/libQt6Core.so.6", 0644, elf + RandomBytes(70000, 1)},
        {"lib/libempty.so.1", 0644, ""},
        {"plugins/platforms/libqxcb.so", 0644, RandomBytes(5000, 2)},
        {"qt.conf", 0644, "[Paths]\nPrefix = .\n"},
        {"quorvel", 0755, elf + "program"},
    };
}

// Decoded from the one message a child Start writes; Folder holds the path when Ok is set and the
// error text otherwise.
struct TStartResult {
    bool Ok = false;
    bool Unpacked = false;
    std::string Folder; // or the error's text
};

// The account tests start as: another than root where the tests run as root, whose rights
// the file system then holds to.
constexpr uid_t kCustomer = 4242;

// Each case gets a fresh scratch root, a freshly packed image and a product file that holds it
// behind an 8-byte prefix. Each start runs in a forked child that takes on uid, so the cache code
// sees the file rights a customer would.
class RuntimeCache : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::ScratchFolder("qv-runtime-", "r");
        files = SmallRuntime();
        TPackOptions options;
        options.Level = 3;
        const std::string image = PackRuntime(files, options);
        // The index is read from the bare image; the product file carries the same bytes 8 further
        // on, which is why Start hands PrepareRuntime the offset 8 with fd.
        index = ReadRuntimeIndex(image, image.size());
        product = root + "/Tidewatch 2 (Ünïcode)";
        WriteFileBytes(product, "STARTER!" + image); // as behind a starter of 8 bytes
        fd = ::open(product.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Under root, file rights would not stop anything, so the children switch to kCustomer;
        // otherwise they run as the current user.
        uid = ::geteuid() == 0 ? kCustomer : ::geteuid();
        // Home and tmp must belong to uid, or the child could not create its cache or temporary
        // folders in them once it has given up root.
        home = Owned("home/Zoë Жк");
        tmp = Owned("tmp dir");
        env.Home = home;
        env.TmpDir = tmp;
        env.Uid = uid;
        // A fixed "now" that MakeOld's ages are counted from, so the pruning ages do not depend on
        // the clock.
        env.Now = 1800000000;
        env.LockWaitSeconds = 20;
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
        // Read-only folders the cases made would keep the scratch folder from going.
        std::error_code ec;
        // Errors go to ec and are ignored, since this is cleanup. Symlinks are skipped so that
        // chmod never follows a link out of the scratch folder.
        for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
             ++it)
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }

    // Creates the path, then chowns every component from the deepest one up to, but not including,
    // root. For root "/s/r" and "home/Zoë Жк", it chowns "/s/r/home/Zoë Жк" and then "/s/r/home".
    // Root is opened to 0755 so the customer can pass through it.
    std::string Owned(const std::string& relative) {
        const std::string path = root + "/" + relative;
        fs::create_directories(path);
        for (fs::path p = path; p.string().size() > root.size(); p = p.parent_path()) {
            if (::chown(p.c_str(), uid, uid) != 0) ADD_FAILURE() << p;
        }
        ::chmod(root.c_str(), 0755);
        return path;
    }

    void GiveToCustomer(const std::string& path) {
        // lchown changes a symlink itself rather than its target, so a link in the tree cannot
        // hand over a file outside it.
        if (::lchown(path.c_str(), uid, uid) != 0) ADD_FAILURE() << path;
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (::lchown(e.path().c_str(), uid, uid) != 0) ADD_FAILURE() << e.path();
    }

    // A tmpfs on folder, owned by the customer, with mount options; false where it cannot
    // be had (not root, or no mounting here).
    bool MountTmpfs(const std::string& folder, const std::string& options) {
        // The && skips the mount command entirely when not root. The mode and uid options make the
        // new file system writable by the customer.
        return ::geteuid() == 0 && std::system(("mount -t tmpfs -o " + options + ",mode=0755,uid=" +
                                                std::to_string(uid) + " tmpfs '" + folder + "'")
                                                   .c_str()) == 0;
    }

    // Last changed (for a marker: last started) so many days before the starts' "now".
    void MakeOld(const std::string& path, std::int64_t days) {
        // For example, days = 3 puts both times at Now − 259200 seconds; the access and
        // modification times are set alike.
        const std::int64_t when = env.Now - days * 24 * 3600;
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    // PrepareRuntime as the customer's process would call it.
    TStartResult Start(const TCacheEnv& e) {
        // Forks so that setuid changes only the child and every start is a process of its own, as
        // two launches of a product would be. The child writes one message, "U path", "K path" or
        // "E text", which the parent reads to the end.
        int pipe[2];
        if (::pipe(pipe) != 0) return {};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe[0]);
            std::string said;
            // setgroups and setgid must come before setuid: once the uid is dropped, the process
            // may no longer change its groups or gid.
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) {
                said = "E cannot become the customer";
            } else {
                try {
                    // The child works on its fork-time copy of index and the inherited fd; 8 is
                    // where the image starts in the product file.
                    const TPreparedRuntime r = PrepareRuntime(index, {fd, 8}, e);
                    said = std::string(r.Unpacked ? "U " : "K ") + r.Folder.Native();
                } catch (const std::exception& ex) {
                    said = std::string("E ") + ex.what();
                }
            }
            // _exit runs no atexit handlers or static destructors, so the child never runs gtest's
            // shutdown or flushes the parent's buffered output a second time.
            if (::write(pipe[1], said.data(), said.size()) < 0) _exit(2);
            _exit(0);
        }
        ::close(pipe[1]);
        std::string said;
        char buffer[4096];
        // The read sees end of file only because the parent closed its own write end just before;
        // otherwise it would wait forever after the child exits.
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        TStartResult r;
        // A message of two characters or fewer, such as an empty one when pipe failed or the child
        // died before writing, counts as a failure.
        r.Ok = said.size() > 2 && said[0] != 'E';
        // rfind at position 0 is a prefix test; "U /x" sets Unpacked, and Folder becomes "/x".
        r.Unpacked = said.rfind("U ", 0) == 0;
        r.Folder = said.size() > 2 ? said.substr(2) : said;
        return r;
    }
    // Most cases use the fixture's env; cases that vary it pass a changed copy.
    TStartResult Start() { return Start(env); }

    // The folder holds exactly the files, byte for byte.
    void ExpectUnpacked(const std::string& folder) {
        // Compares every byte, but of the rights only the owner-execute bit, against Mode & 0100.
        for (const TPackedFile& f : files) {
            EXPECT_EQ(ReadFileBytes(folder + "/" + f.Name), f.Data) << f.Name;
            EXPECT_EQ(fs::status(folder + "/" + f.Name).permissions() & fs::perms::owner_exec,
                      f.Mode & 0100 ? fs::perms::owner_exec : fs::perms::none)
                << f.Name;
        }
    }

    // Sorted so it can be compared with expected vectors whatever order the directory gives.
    std::vector<std::string> Listing(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root, product, home, tmp;
    std::vector<TPackedFile> files;
    TRuntimeImage index;
    // −1 until SetUp opens the product, so TearDown closes only a real descriptor.
    int fd = -1;
    uid_t uid = 0;
    TCacheEnv env;
};

// Frames = 3 is asked for and three frames must come back. The folder name is built from the first
// 16 characters of the 64-character hash.
TEST(RuntimeImage, IndexRoundTripsAndRefusesWhatIsDamaged) {
    TPackOptions options;
    options.Level = 1;
    options.Frames = 3;
    const std::string image = PackRuntime(SmallRuntime(), options);
    const TRuntimeImage read = ReadRuntimeIndex(image, image.size());
    EXPECT_EQ(read.Entries.size(), 6u);
    EXPECT_EQ(read.Frames.size(), 3u);
    EXPECT_EQ(read.Entries[1].Name, "lib/libQt6Core.so.6");
    EXPECT_TRUE(read.Entries[1].X86Filtered);
    EXPECT_FALSE(read.Entries[4].X86Filtered);
    EXPECT_EQ(read.Hash.size(), 64u);
    EXPECT_EQ(read.FolderName(), "runtime-" + read.Hash.substr(0, 16));

    // Each case damages its own copy of the image. ReadRuntimeIndex must refuse every one with
    // ERuntimeImage rather than return an index.
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"another magic", [](std::string& b) { b[0] = 'X'; }},
        {"cut in the index", [](std::string& b) { b.resize(60); }},
        {"cut in the frames", [](std::string& b) { b.resize(b.size() - 10); }},
        {"a frame past the end",
         [](std::string& b) { b[16] = static_cast<char>(b[16] + 1); }}, // image size grows beyond the bytes
        // One bit of an entry (its filter flag, its rights) would unpack a broken copy under
        // the good one's name, for every product that shares it.
        {"one bit in the index", [](std::string& b) { b[kRuntimeHeaderSize + 120] ^= 0x01; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = image;
        c.damage(bytes);
        EXPECT_THROW(ReadRuntimeIndex(bytes, bytes.size()), ERuntimeImage);
    }
    // Names that climb out, are absolute, are empty or hold an empty component are refused when
    // packing, so no image can carry them.
    for (const char* name : {"../evil", "/etc/passwd", "lib/../../x", "", "a//b"})
        EXPECT_THROW(PackRuntime({{name, 0644, "x"}}, options), ERuntimeImage) << name;
}

// The inputs include an empty buffer, a call opcode too short for its operand, and a run of E8
// bytes whose operands overlap other opcodes.
TEST(RuntimeImage, TheBranchFilterUndoesItselfAndHelpsOnCode) {
    // Real machine code: this test program itself.
    const std::string code = ReadFileBytes("/proc/self/exe");
    for (const std::string& original : {code, RandomBytes(100003, 7), std::string("\xE8\xFF\xFF\xFF"),
                                        std::string(64, '\xE8'), std::string()}) {
        std::string data = original;
        X86Encode(reinterpret_cast<unsigned char*>(data.data()), data.size());
        X86Decode(reinterpret_cast<unsigned char*>(data.data()), data.size());
        // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints only the size and not two whole
        // buffers.
        EXPECT_TRUE(data == original) << original.size();
    }
    // Encoding real code must change it; this alone shows only that the filter acts on calls, not
    // how much it helps compression.
    std::string filtered = code;
    X86Encode(reinterpret_cast<unsigned char*>(filtered.data()), filtered.size());
    EXPECT_NE(filtered, code);
}

TEST_F(RuntimeCache, FirstStartUnpacksOnceIntoTheUsersCacheAndLaterStartsReuseIt) {
    const TStartResult first = Start();
    ASSERT_TRUE(first.Ok) << first.Folder;
    EXPECT_TRUE(first.Unpacked);
    EXPECT_EQ(first.Folder, home + "/.cache/quorvel/" + index.FolderName());
    ExpectUnpacked(first.Folder);
    // Masked with all rights, the cache folder must be exactly 0700.
    EXPECT_EQ(fs::status(home + "/.cache/quorvel").permissions() & fs::perms::all, fs::perms::owner_all);

    const TStartResult again = Start();
    ASSERT_TRUE(again.Ok) << again.Folder;
    EXPECT_FALSE(again.Unpacked);
    EXPECT_EQ(again.Folder, first.Folder);

    TCacheEnv xdg = env;
    // With XdgCacheHome set, the cache moves there and home's .cache is not used.
    xdg.XdgCacheHome = Owned("élsewhere cache");
    const TStartResult moved = Start(xdg);
    ASSERT_TRUE(moved.Ok) << moved.Folder;
    EXPECT_EQ(moved.Folder, xdg.XdgCacheHome + "/quorvel/" + index.FolderName());
    EXPECT_TRUE(fs::is_empty(tmp)) << "nothing in the temporary folder while the cache can be used";
}

// What a start finds in the cache, and what it must make of it.
TEST_F(RuntimeCache, DamagedOrUnusableCachesAreMendedOrPassedOver) {
    const std::string cache = home + "/.cache/quorvel";
    const std::string folder = cache + "/" + index.FolderName();
    // Each case starts from a sound first start, then damages or changes something. It sets
    // whether the next start must unpack again and whether it must fall back to tmp/quorvel-<uid>.
    const struct {
        const char* name;
        std::function<void(TCacheEnv&)> before; // after a sound first start
        bool unpackedAgain;
        bool inTemporaryFolder;
    } cases[] = {
        {"a file cut short", [&](TCacheEnv&) { fs::resize_file(folder + "/lib/libQt6Core.so.6", 100); }, true,
         false},
        {"a file changed in place",
         [&](TCacheEnv&) {
             std::fstream f(folder + "/qt.conf", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             f << "#";
         },
         true, false},
        {"a file gone", [&](TCacheEnv&) { fs::remove(folder + "/plugins/platforms/libqxcb.so"); }, true,
         false},
        {"the marker gone (cut off before it was written)",
         [&](TCacheEnv&) { fs::remove(folder + "/.complete"); }, true, false},
        {"an interrupted unpack beside it",
         [&](TCacheEnv&) {
             fs::remove_all(folder);
             fs::create_directories(folder + ".tmp-Ab12Cd/lib");
             WriteFileBytes(folder + ".tmp-Ab12Cd/lib/libQt6Core.so.6", "half");
             GiveToCustomer(folder + ".tmp-Ab12Cd");
         },
         true, false},
        {"a read-only home",
         [&](TCacheEnv&) {
             // With .cache gone and home made 0555, the cache cannot be created, so the start has
             // to fall back to the temporary folder.
             fs::remove_all(home + "/.cache");
             ::chmod(home.c_str(), 0555);
         },
         true, true},
        {"a home that cannot be there",
         [&](TCacheEnv& e) {
             // The home path runs through a regular file, so no folder can be made under it.
             WriteFileBytes(root + "/a file", "");
             e.Home = root + "/a file/home";
         },
         true, true},
        {"no home at all", [&](TCacheEnv& e) { e.Home.clear(); }, true, true},
        {"a relative home", [&](TCacheEnv& e) { e.Home = "home"; }, true, true},
        {"a cache whose path the loader cannot take",
         [&](TCacheEnv& e) { e.XdgCacheHome = Owned("cache:with;colon"); }, true, true},
        {"a cache folder another user can write", [&](TCacheEnv&) { ::chmod(cache.c_str(), 0777); }, true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(home.c_str(), 0755);
        // Home is reopened first, since the read-only case leaves it at 0555 and the removal
        // inside it would fail.
        fs::remove_all(home + "/.cache");
        fs::remove_all(tmp + "/quorvel-" + std::to_string(uid));
        ASSERT_TRUE(Start().Ok);
        TCacheEnv e = env;
        c.before(e);
        const TStartResult r = Start(e);
        ASSERT_TRUE(r.Ok) << r.Folder;
        EXPECT_EQ(r.Unpacked, c.unpackedAgain);
        const std::string expected =
            c.inTemporaryFolder ? tmp + "/quorvel-" + std::to_string(uid) + "/" + index.FolderName() : folder;
        EXPECT_EQ(r.Folder, expected);
        ExpectUnpacked(r.Folder);
        // Searches wherever the copy ended up, home cache or temporary folder, for .tmp-
        // leftovers, which the interrupted-unpack case plants.
        const std::string base = fs::path(r.Folder).parent_path().string();
        for (const std::string& name : Listing(base))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << "left behind: " << name;
        ::chmod(home.c_str(), 0755);
    }
}

TEST_F(RuntimeCache, APlantedTemporaryFolderIsNotUsed) {
    env.Home.clear();
    const std::string planted = tmp + "/quorvel-" + std::to_string(uid);
    fs::create_directories(planted);
    ::chmod(planted.c_str(), 0777); // anyone could have put a library in it
    const TStartResult r = Start();
    ASSERT_TRUE(r.Ok) << r.Folder;
    // The copy must lie neither inside the world-writable folder nor in it under that name, but in
    // a folder whose name starts with planted followed by "-".
    EXPECT_NE(r.Folder.rfind(planted + "/", 0), 0u) << r.Folder;
    EXPECT_EQ(r.Folder.rfind(planted + "-", 0), 0u) << r.Folder;
    ExpectUnpacked(r.Folder);
    // Each start makes its own; those no program runs from any more do not pile up.
    const TStartResult again = Start();
    ASSERT_TRUE(again.Ok) << again.Folder;
    // No process holds the first copy, so the second start removes it.
    EXPECT_FALSE(fs::exists(r.Folder));
    EXPECT_TRUE(fs::exists(again.Folder));
}

TEST_F(RuntimeCache, TwoFirstStartsAtOnceShareOneUnpackedCopy) {
    TStartResult a, b;
    std::thread other([&] { b = Start(); });
    a = Start();
    other.join();
    ASSERT_TRUE(a.Ok) << a.Folder;
    ASSERT_TRUE(b.Ok) << b.Folder;
    EXPECT_EQ(a.Folder, b.Folder);
    // Each thread forks its own child, so the two starts truly race; exactly one of them unpacks.
    EXPECT_NE(a.Unpacked, b.Unpacked) << "one unpacked, the other waited and used it";
    ExpectUnpacked(a.Folder);
    EXPECT_EQ(Listing(home + "/.cache/quorvel"),
              (std::vector<std::string>{index.FolderName(), index.FolderName() + ".lock"}));
}

TEST_F(RuntimeCache, AFullDiskIsReportedAndLeavesNothingBehind) {
    // Cache and tmp are both on the 64k file system, so the fallback fails too and the start must
    // report the error.
    const std::string small = Owned("small disk");
    if (!MountTmpfs(small, "size=64k")) GTEST_SKIP() << "a small file system to fill needs root to mount";
    env.XdgCacheHome = small;
    env.TmpDir = small;
    const TStartResult r = Start();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Folder.find("No space left on device"), std::string::npos) << r.Folder;
    EXPECT_NE(r.Folder.find(small + "/quorvel: "), std::string::npos) << r.Folder;
    std::vector<std::string> left;
    // Listed before umount, since unmounting takes the tmpfs contents with it.
    for (const auto& e : fs::recursive_directory_iterator(small)) left.push_back(e.path().string());
    std::system(("umount '" + small + "'").c_str());
    for (const std::string& l : left) EXPECT_EQ(l.find(".tmp-"), std::string::npos) << l;
}

// A program runs from its copy for as long as it likes: plugins are loaded as they are
// needed. Neither pruning nor the replacing of a damaged copy may take the files from it.
TEST_F(RuntimeCache, ACopyAProgramRunsFromStays) {
    const std::string cache = home + "/.cache/quorvel";
    const TStartResult first = Start();
    ASSERT_TRUE(first.Ok) << first.Folder;
    // The program's shared lock, as the starter hands it over.
    const int running = ::open((first.Folder + "/.in-use").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    // A shared flock on .in-use stands for a program still running from this copy.
    ASSERT_EQ(::flock(running, LOCK_SH), 0);

    // Damaged under the running program: the next start unpacks a new copy beside it.
    fs::resize_file(first.Folder + "/lib/libQt6Core.so.6", 10);
    // The damaged copy is moved aside under an ".old-" name rather than removed, and a new one is
    // unpacked.
    const TStartResult next = Start();
    ASSERT_TRUE(next.Ok) << next.Folder;
    EXPECT_TRUE(next.Unpacked);
    ExpectUnpacked(next.Folder);
    std::string aside;
    for (const std::string& name : Listing(cache))
        if (name.find(".old-") != std::string::npos) aside = cache + "/" + name;
    ASSERT_FALSE(aside.empty()) << "the running program's copy was removed";
    EXPECT_TRUE(fs::exists(aside + "/plugins/platforms/libqxcb.so"));

    // Long unused by any start, still run from: kept; once the program ends, pruned.
    MakeOld(aside + "/.complete", 90);
    ASSERT_TRUE(Start().Ok);
    EXPECT_TRUE(fs::exists(aside));
    ::close(running);
    ASSERT_TRUE(Start().Ok);
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(RuntimeCache, ACacheWhereProgramsMayNotStartIsPassedOver) {
    const std::string cache = Owned("noexec cache");
    // On a noexec cache the start falls back to tmp/quorvel-<uid>.
    if (!MountTmpfs(cache, "noexec")) GTEST_SKIP() << "a noexec mount needs root";
    env.XdgCacheHome = cache;
    const TStartResult r = Start();
    std::system(("umount '" + cache + "'").c_str());
    ASSERT_TRUE(r.Ok) << r.Folder;
    EXPECT_EQ(r.Folder, tmp + "/quorvel-" + std::to_string(uid) + "/" + index.FolderName());
}

TEST_F(RuntimeCache, RuntimesNoLongerStartedArePruned) {
    const std::string cache = home + "/.cache/quorvel";
    fs::create_directories(cache);
    // Other products' runtimes, by the days since their last start.
    const struct {
        const char* hash;
        std::int64_t days;
        bool kept;
    } others[] = {
        {"runtime-00000000000000a1", 0, true},   {"runtime-00000000000000a2", 2, true},
        {"runtime-00000000000000a3", 3, true},   {"runtime-00000000000000a4", 4, false},
        {"runtime-00000000000000a5", 31, false},
    };
    // Ages of 0 to 3 days are kept and 4 or more are pruned, so the limit lies between 3 and 4
    // days.
    for (const auto& o : others) {
        fs::create_directories(cache + "/" + o.hash + "/lib");
        WriteFileBytes(cache + "/" + o.hash + "/.complete", "x\n");
        MakeOld(cache + "/" + o.hash + "/.complete", o.days);
    }
    fs::create_directories(cache + "/runtime-00000000000000b1.tmp-x1y2z3"); // an interrupted start's
    WriteFileBytes(cache + "/runtime-00000000000000c1.lock", "");           // a runtime long gone

    // A runtime in use by a start that holds its lock stays, whatever its age.
    fs::create_directories(cache + "/runtime-00000000000000d1");
    // Only the folder is aged, and it has no .complete; what keeps it is the lock held below.
    MakeOld(cache + "/runtime-00000000000000d1", 90);
    const int held =
        ::open((cache + "/runtime-00000000000000d1.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The exclusive flock belongs to this process, so the child's start sees the lock as held by
    // another.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Made over to the customer so the child has the rights to prune what it should.
    GiveToCustomer(cache);

    ASSERT_TRUE(Start().Ok);
    ::close(held);
    // The new runtime with its lock, the kept others and d1 with its lock; b1's .tmp- folder and
    // c1's stray lock must be gone.
    std::vector<std::string> expected = {index.FolderName(), index.FolderName() + ".lock"};
    for (const auto& o : others)
        if (o.kept) expected.push_back(o.hash);
    expected.push_back("runtime-00000000000000d1");
    expected.push_back("runtime-00000000000000d1.lock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(cache), expected);
}

} // namespace
} // namespace qv::runtime
