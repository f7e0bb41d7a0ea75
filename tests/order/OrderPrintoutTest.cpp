// The printout's layout: the lines, then the nineteen bar codes, and further
// pages where one does not hold them.
#include "order/OrderPrintout.h"

#include "order/BarCode.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Courier-like: every character 25 units wide, text 46 high.
class PageRecorder : public TPageCanvas {
public:
    struct Item {
        int page, x, y, right, bottom;
        std::string text; // empty for a bar
    };
    PageRecorder(int width, int height) : width_(width), height_(height) {}
    std::vector<Item> items;
    int page = 0;

    void FillRect(int l, int t, int r, int b) override { items.push_back({page, l, t, r, b, {}}); }
    void TextOut(int x, int y, std::string_view text) override {
        items.push_back({page, x, y, x + TextWidth(text), y + 46, "T" + std::string(text)});
    }
    int TextHeight(std::string_view) override { return 46; }
    int TextWidth(std::string_view text) override { return 25 * static_cast<int>(text.size()); }
    int PageWidth() override { return width_; }
    int PageHeight() override { return height_; }
    void NewPage() override { ++page; }

    std::vector<Item> Texts() const {
        std::vector<Item> t;
        for (const auto& i : items)
            if (!i.text.empty()) t.push_back(i);
        return t;
    }
    // The top of each bar code: where a run of bars starts at the left edge.
    std::vector<std::pair<int, int>> CodeTops() const {
        std::vector<std::pair<int, int>> tops;
        for (const auto& i : items)
            if (i.text.empty() && i.x == kPrintLeft) tops.emplace_back(i.page, i.y);
        return tops;
    }

private:
    int width_, height_;
};

TOrderRecord Record() {
    TOrderRecord r;
    r.First = "Ada";
    r.Last = "Lovelace";
    r.Address = "12 Main St ";
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2009";
    r.ControlNumber = "ABC-DEF-GHIJK";
    r.Quantity = "1";
    r.Answer1 = "x   ";
    return r;
}

} // namespace

TEST(OrderPrintout, BarCodesEncodeTheEntriesInTheirOrder) {
    TOrderRecord r = Record();
    r.Company = "C";
    r.City = "Ci";
    r.State = "S";
    r.ZIP = "Z";
    r.Country = "Co";
    r.Email = "E";
    r.Phone = "P";
    r.Fax = "F";
    r.Answer2 = "2";
    r.Answer3 = "3";
    r.Answer4 = "4";
    const std::array<std::string, 19> expected = {"Ada",     "Lovelace",
                                                  "C",       "12 Main St ",
                                                  "Ci",      "S",
                                                  "Z",       "Co",
                                                  "E",       "P",
                                                  "F",       "4111 1111 1111 1111",
                                                  "09/2009", "ABC-DEF-GHIJK",
                                                  "1",       "x   ",
                                                  "2",       "3",
                                                  "4"};
    EXPECT_EQ(BarCodeTexts(r), expected);
}

TEST(OrderPrintout, LinesStepByTheTextHeightThenCodesByTheBarStep) {
    PageRecorder canvas(2400, 3200);
    DrawOrderPrintout(canvas, "first\r\n\r\nthird\r\n", Record());
    const auto texts = canvas.Texts();
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].x, 66);
        EXPECT_EQ(texts[i].y, 66 + i * 48);
    }
    EXPECT_EQ(texts[0].text, "Tfirst");
    EXPECT_EQ(texts[1].text, "T");
    const auto tops = canvas.CodeTops();
    // Each code begins with Start B's first bar at the left edge; nineteen of them.
    ASSERT_EQ(tops.size(), 19u);
    for (int k = 0; k < 19; ++k)
        EXPECT_EQ(tops[k], std::make_pair(0, 66 + 2 * 48 + kPrintBarStep * (k + 1))) << k;
    EXPECT_EQ(canvas.page, 0);
}

TEST(OrderPrintout, GoesOnToTheNextPageRatherThanPastTheEdge) {
    std::string document;
    for (int i = 0; i < 40; ++i) document += "line " + std::to_string(i) + "\r\n";
    PageRecorder canvas(2400, 1000);
    DrawOrderPrintout(canvas, document, Record());
    for (const auto& item : canvas.items) {
        EXPECT_LE(item.bottom, 1000) << item.text;
        EXPECT_LE(item.right, 2400) << item.text;
    }
    const auto texts = canvas.Texts();
    ASSERT_EQ(texts.size(), 40u);
    EXPECT_EQ(texts[18].page, 0);
    EXPECT_EQ(texts[18].y, 66 + 18 * 48);
    EXPECT_EQ(texts[19].page, 1); // at 66 + 19 * 48 its line step would end at 1026
    EXPECT_EQ(texts[19].y, 66);
    // The codes follow the text and move to a fresh page's top when they would pass the edge.
    const auto tops = canvas.CodeTops();
    ASSERT_EQ(tops.size(), 19u);
    EXPECT_EQ(tops[0], std::make_pair(texts.back().page, texts.back().y + kPrintBarStep));
    EXPECT_EQ(tops.back().first, canvas.page);
    EXPECT_GT(canvas.page, 1);
    int prevPage = tops[0].first, prevTop = tops[0].second;
    for (std::size_t k = 1; k < tops.size(); ++k) {
        if (tops[k].first == prevPage)
            EXPECT_EQ(tops[k].second, prevTop + kPrintBarStep);
        else
            EXPECT_EQ(tops[k].second, 66);
        prevPage = tops[k].first;
        prevTop = tops[k].second;
    }
}

TEST(OrderPrintout, ALineWiderThanThePageGoesOnBelowItself) {
    const std::string answer = "     " + std::string(60, 'a') + " " + std::string(60, 'b');
    PageRecorder canvas(66 + 25 * 80, 3200); // 80 characters a line
    DrawOrderPrintout(canvas, answer + "\r\nshort\r\n", Record());
    const auto texts = canvas.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "T     " + std::string(60, 'a') + " "); // broken after the blank
    EXPECT_EQ(texts[1].text, "T" + std::string(60, 'b'));
    EXPECT_EQ(texts[1].y, 66 + 48);
    EXPECT_EQ(texts[2].text, "Tshort");

    // Without a blank to break at, the line is cut where the page ends.
    PageRecorder narrow(66 + 25 * 10, 3200);
    DrawOrderPrintout(narrow, std::string(25, 'z'), Record());
    const auto pieces = narrow.Texts();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "T" + std::string(10, 'z'));
    EXPECT_EQ(pieces[2].text, "T" + std::string(5, 'z'));
}

TEST(OrderPrintout, ACodeWiderThanThePageGoesOnInFurtherCodesBelow) {
    TOrderRecord r = Record();
    r.Email = std::string(80, 'e');
    const int width = 2000; // 31 characters a code
    PageRecorder canvas(width, 6000);
    DrawOrderPrintout(canvas, "x\r\n", r);
    for (const auto& item : canvas.items) {
        EXPECT_LE(item.right, width - kPrintQuietZone);
        EXPECT_GE(item.right - item.x, kPrintModule);
    }
    // The e-mail's code (the ninth) goes on in two more, each a step below the last.
    const auto tops = canvas.CodeTops();
    ASSERT_EQ(tops.size(), 21u);
    for (std::size_t k = 0; k < tops.size(); ++k)
        EXPECT_EQ(tops[k].second, 66 + kPrintBarStep * int(k + 1)) << k;
}
