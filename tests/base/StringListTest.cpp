/*
 * Checks how TStringList splits text into lines, joins lines back with CRLF, and matches names and
 * values without regard to case.
 */
#include "base/StringList.h"
#include "base/Streams.h"

#include <gtest/gtest.h>

using qv::TStringList;

struct LineCase {
    std::string text;
    std::vector<std::string> lines;
};

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, SplitsAsTheRuntimeDoes) {
    TStringList l;
    l.SetText(GetParam().text);
    EXPECT_EQ(l.Lines(), GetParam().lines);
}

// CR, LF and CRLF each end a line, and "\n\r" counts as two breaks; a final break adds no empty
// line, and the text stops at the first NUL, so everything after it is dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineRules,
    testing::Values(LineCase{"", {}}, LineCase{"a", {"a"}}, LineCase{"a\r\nb\r\n", {"a", "b"}},
                    LineCase{"a\rb\nc", {"a", "b", "c"}}, LineCase{"a\n\nb", {"a", "", "b"}},
                    LineCase{"a\r\rb", {"a", "", "b"}}, LineCase{"a\n\rb", {"a", "", "b"}},
                    LineCase{std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}}, LineCase{"\r\n", {""}}));

TEST(StringList, TextJoinsWithCrLfAndRoundTripsThroughStreams) {
    TStringList l{"one", "", "three"};
    EXPECT_EQ(l.Text(), "one\r\n\r\nthree\r\n");
    qv::TMemoryStream m;
    l.SaveToStream(m);
    m.SetPosition(0);
    TStringList back;
    back.LoadFromStream(m);
    EXPECT_EQ(back, l);
}

TEST(StringList, IndexOfAndValuesIgnoreCase) {
    TStringList l{"Name=Value", "README.TXT"};
    EXPECT_EQ(l.IndexOf("readme.txt"), 1);
    EXPECT_EQ(l.IndexOf("readme"), -1);
    EXPECT_EQ(l.Values("NAME"), "Value");
    // Setting an empty value removes the entry, so one of the two lines is left.
    l.SetValue("name", "");
    EXPECT_EQ(l.Count(), 1);
}
