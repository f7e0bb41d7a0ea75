/*
 * Checks that the run folder is the same on every call and private to the user, and that temporary
 * files are unique, keep their suffix, are private and are deleted with their object.
 */
#include "base/TempFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv;

TEST(TempFiles, RunFolderIsPrivateAndStable) {
    const std::string f = RunFolder();
    EXPECT_EQ(f, RunFolder());
    struct stat st{};
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 0700 lets only the owner read, write or enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST(TempFiles, UniqueFilesAreNewAndRemovedWithTheirObject) {
    std::string path;
    {
        TTempFile a("u", ".BMP"), b("u", ".BMP");
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_TRUE(FileExists(a.Path()));
        EXPECT_EQ(a.Path().substr(a.Path().size() - 4), ".BMP");
        struct stat st{};
        ASSERT_EQ(stat(a.Path().c_str(), &st), 0);
        // 0600 lets only the owner read or write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        path = a.Path();
    }
    EXPECT_FALSE(FileExists(path));
}
