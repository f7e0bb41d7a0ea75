// A product payload and the program's windows over it, for the screen tests.
#pragma once

#include "PayloadWriter.h"
#include "UiDriver.h"
#include "base/Seams.h"
#include "shell/ui/Program.h"

#include <gtest/gtest.h>
#include <memory>

namespace qvtest {

class ShellUi : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A product with a demo of two files (demo.sh, readme.txt) and a full package
    // of two files (orrery.sh, stars.txt: 200 KiB, "-lh5-").
    TPayloadParts Product();
    // Writes the payload, creates the windows and shows the main window.
    qv::TProgramWindows& Start(const TPayloadParts& parts);
    // Picks the folder in the destination dialog once it shows, then presses the button.
    void ChooseFolderWhenAsked(const std::string& folder, const char* button = "OKBtn");

    std::string work, demoDir, fullDir, target;
    std::unique_ptr<qv::TRecordingSeams> rec;
    std::unique_ptr<qv::TProgramWindows> windows;
};

} // namespace qvtest
