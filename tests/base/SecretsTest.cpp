/*
 * Checks that Wipe zeroes a string's whole buffer and not only its current contents, and that
 * KeepOutOfCoreDumps marks the process as not dumpable.
 */
#include "base/Secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

TEST(Secrets, WipeOverwritesTheWholeBufferAndEmpties) {
    std::string card = "4111 1111 1111 1111 and a long enough tail to live on the heap";
    card.resize(19); // a shrunk text keeps its old tail behind its end
    const char* buffer = card.data();
    const std::size_t capacity = card.capacity();
    Wipe(card);
    EXPECT_TRUE(card.empty());
    ASSERT_EQ(card.data(), buffer); // the same buffer, now all zeros
    // Checking up to the capacity also covers the tail that resize left behind.
    for (std::size_t i = 0; i < capacity; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

TEST(Secrets, AProcessKeptOutOfCoreDumpsIsNotDumpable) {
    // The check runs in a forked child so that the test process itself stays dumpable; the child
    // exits with 0 only if it was dumpable before the call and not after it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool before = ::prctl(PR_GET_DUMPABLE) == 1;
        KeepOutOfCoreDumps();
        ::_exit(before && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
