/*
 * Checks that a live TRecordingSeams captures message boxes and answers dialogs from its queue,
 * and that the defaults answer without one; also checks string-table lookup by number.
 */
#include "base/Seams.h"
#include "base/StringTable.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(Seams, RecordsBoxesAndAnswersFromTheQueue) {
    {
        TRecordingSeams rec;
        // The queued mrNo answers the first dialog; once the queue is empty, the OkCancel dialog
        // gets mrOk.
        rec.answers.push_back(mrNo);
        ShowBox("text", "caption", 1);
        EXPECT_EQ(MessageDlg({"q", "c", BoxIcon::Question, BoxButtons::YesNoCancel}), mrNo);
        EXPECT_EQ(MessageDlg({"q", "c", BoxIcon::Question, BoxButtons::OkCancel}), mrOk);
        ProcessMessages();
        // ShowBox is recorded as well, so there are three boxes, the first with a warning icon.
        ASSERT_EQ(rec.boxes.size(), 3u);
        EXPECT_EQ(rec.boxes[0].icon, BoxIcon::Warning);
        EXPECT_EQ(rec.boxes[0].caption, "caption");
        EXPECT_EQ(rec.processMessagesCalls, 1);
    }
    // Without a recorder the quiet defaults answer.
    EXPECT_EQ(MessageDlg({"q", "c", BoxIcon::Question, BoxButtons::YesNo}), mrYes);
}

TEST(StringTable, HoldsSocketTextsByNumber) {
    EXPECT_EQ(LoadStr(11001), "Host not found");
    EXPECT_EQ(LoadStr(10000), "No Error");
    EXPECT_EQ(LoadStrFmt(57010, "connect"), "Function connect not found");
    // An unknown number gives an empty optional rather than a text.
    EXPECT_FALSE(FindStr(12345).has_value());
}
