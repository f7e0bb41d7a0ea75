// Fresh folders for the UI tests, below one folder per test process.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace qv::test {

// PREFIX-PID/Suite.Test/NAMEn below the temporary folder, emptied first. The PID
// folder goes when the process ends (unless QV_KEEP_TEST_FILES is set): tests run by
// the hundred, one process each, and their payloads are large.
inline std::string ScratchFolder(const std::string& prefix, const std::string& name) {
    namespace fs = std::filesystem;
    static int counter = 0;
    static const struct Root {
        std::string path;
        ~Root() {
            std::error_code ec;
            if (!std::getenv("QV_KEEP_TEST_FILES")) fs::remove_all(path, ec);
        }
    } root{fs::temp_directory_path().string() + "/" + prefix + std::to_string(::getpid())};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string base = root.path + "/" +
                             (info ? std::string(info->test_suite_name()) + "." + info->name() : "x") + "/" +
                             name + std::to_string(++counter);
    fs::remove_all(base);
    fs::create_directories(base);
    return base;
}

} // namespace qv::test
