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
