#include "base/Streams.h"
#include "base/Exception.h"
#include "base/TempFiles.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
    TMemoryStream m;
    m.WriteString("hello world");
    EXPECT_EQ(m.Size(), 11);
    m.Seek(-5, SeekOrigin::End);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    m.SetPosition(0);
    char big[16] = {};
    EXPECT_THROW(m.ReadBuffer(big, 12), EReadError);
    m.SetSize(5);
    EXPECT_EQ(m.AsString(), "hello");
}

TEST(Streams, FileStreamCopiesAndReportsOpenFailures) {
    TTempFile tmp("st");
    {
        TFileStream f(tmp.Path(), FileMode::Create);
        TMemoryStream src(std::string(100000, 'x'));
        EXPECT_EQ(f.CopyFrom(src, 0), 100000);
        EXPECT_EQ(f.Size(), 100000);
    }
    EXPECT_EQ(ReadFileBytes(tmp.Path()), std::string(100000, 'x'));
    try {
        TFileStream f("/nonexistent/x", FileMode::OpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"/nonexistent/x\". No such file or directory");
    }
    EXPECT_THROW(TFileStream("/nonexistent/x", FileMode::Create), EFCreateError);
    // A folder is refused by name rather than read as a file of no sensible size.
    const std::string folder = TempFolder();
    try {
        ReadFileBytes(folder);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + folder + "\". Is a directory");
    }
}

TEST(Streams, AFailedWriteNamesTheFileAndTheReason) {
    // /dev/full refuses every write as a full disk does.
    TFileStream f("/dev/full", FileMode::OpenWrite);
    try {
        f.WriteBuffer("x", 1);
        FAIL() << "a write to a full disk succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Cannot write file \"/dev/full\". No space left on device");
    }
}

// Reading ahead must not change what is read: every step is checked against the source
// read directly, across block edges, reads larger than a block, seeks back into the block,
// past the end and from the end; the source is left at the reader's position.
TEST(Streams, ReadingAheadReadsWhatTheSourceHolds) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>('A' + i % 26);
    struct Step {
        char what; // r: read count, s: seek to, e: seek from the end, c: seek by
        std::int64_t value;
    };
    const Step steps[] = {{'r', 3},  {'r', 5},  {'r', 20}, {'s', 2},  {'r', 4},  {'c', 7},   {'r', 16},
                          {'r', 40}, {'s', 99}, {'r', 5},  {'r', 1},  {'e', -10}, {'r', 4},  {'s', 150},
                          {'r', 3},  {'s', 0},  {'r', 0},  {'r', 100}};
    TMemoryStream direct(bytes), source(bytes);
    source.SetPosition(1);
    direct.SetPosition(1);
    {
        TReadAhead ahead(source, 16);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(1, step.what) + std::to_string(step.value));
            switch (step.what) {
            case 'r': {
                std::string a(static_cast<std::size_t>(step.value), '\0'), b = a;
                const std::size_t na = ahead.Read(a.data(), a.size());
                const std::size_t nb = direct.Read(b.data(), b.size());
                ASSERT_EQ(na, nb);
                EXPECT_EQ(a.substr(0, na), b.substr(0, nb));
                break;
            }
            case 's': EXPECT_EQ(ahead.Seek(step.value, SeekOrigin::Begin), direct.Seek(step.value, SeekOrigin::Begin)); break;
            case 'e': EXPECT_EQ(ahead.Seek(step.value, SeekOrigin::End), direct.Seek(step.value, SeekOrigin::End)); break;
            case 'c': EXPECT_EQ(ahead.Seek(step.value, SeekOrigin::Current), direct.Seek(step.value, SeekOrigin::Current)); break;
            }
            EXPECT_EQ(ahead.Position(), direct.Position());
        }
        ahead.SetPosition(42);
        EXPECT_EQ(ahead.Size(), 100);
    }
    EXPECT_EQ(source.Position(), 42);
}
