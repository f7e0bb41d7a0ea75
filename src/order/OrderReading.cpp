#include "order/OrderReading.h"

#include "base/Cp1252.h"
#include "base/Seams.h"
#include "order/ControlNumber.h"
#include "order/OrderChecks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace qv {

namespace {

constexpr std::string_view kSeparatorWords = "Please Do Not Change Anything Below This Line";

constexpr std::array<std::string_view, 25> kTags = {
    "KSOF", "EMNW", "PLAT", "VERS", "NAMF", "NAML", "COMP", "ADD1", "CIT3", "STAT", "ZIP3", "COUN", "EML1",
    "PHN1", "FAX1", "QTY1", "KSNO", "OEM1", "OEM2", "OEM3", "OEM4", "CCLR", "CTYP", "CCN4", "CEX4"};

// The tags every block carries, whatever the order.
constexpr std::array<std::string_view, 13> kDataTags = {
    "NAMF", "NAML", "COMP", "ADD1", "CIT3", "STAT", "ZIP3", "COUN", "EML1", "PHN1", "FAX1", "QTY1", "KSNO"};

bool Blank(char c) {
    // 0xA0 is the no-break space that mail programs like to put for blanks.
    return c == ' ' || c == '\t' || c == '\xA0';
}

bool HexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A line without the quote marks of replies and the blanks around it.
std::string_view Clean(std::string_view line) {
    std::size_t from = 0;
    while (from < line.size() && (line[from] == '>' || Blank(line[from]))) ++from;
    std::size_t to = line.size();
    while (to > from && Blank(line[to - 1])) --to;
    return line.substr(from, to - from);
}

// Trimmed, with every run of blanks made one: what survives re-wrapping.
std::string Collapse(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (Blank(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (!Blank(c)) out += c;
    return out;
}

bool IsSeparator(std::string_view clean) {
    // Blanks are never inside a word: a line without this one is passed over
    // without copying, which is most of a mailbox.
    constexpr std::size_t kLongest = 1024; // some seventy characters, blanks doubled by a mail program
    return clean.size() <= kLongest && clean.find("Anything") != std::string_view::npos &&
           Collapse(clean).find(kSeparatorWords) != std::string::npos;
}

// "[XXXX]..." with four upper-case letters or digits: the tag, else empty.
std::string_view TagOf(std::string_view clean) {
    if (clean.size() < 6 || clean[0] != '[' || clean[5] != ']') return {};
    for (std::size_t i = 1; i < 5; ++i) {
        const char c = clean[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    }
    return clean.substr(1, 4);
}

bool KnownTag(std::string_view tag) {
    return std::find(kTags.begin(), kTags.end(), tag) != kTags.end();
}

bool AllHex(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), HexDigit);
}

bool ValidUtf8WithHighBytes(std::string_view s) {
    bool high = false;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (n == 0 || b < 0xC2 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return high;
}

// UTF-8 text in Windows-1252; what it cannot show becomes "?".
std::string Utf8ToCp1252Lossy(std::string_view s) {
    if (auto exact = Utf8ToCp1252(s)) return *exact;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        const auto one = Utf8ToCp1252(s.substr(i, n));
        out += one ? *one : std::string("?");
        i += n;
    }
    return out;
}

// A value in a problem's text: in quotes, and short whatever the customer sent.
std::string Quoted(std::string_view value) {
    constexpr std::size_t kMax = 60;
    if (value.size() <= kMax) return "\"" + std::string(value) + "\"";
    return "\"" + std::string(value.substr(0, kMax - 3)) + "...\"";
}

struct TTagLine {
    std::string Tag;
    std::string Hex;
    int Line = 0;
    bool Oversize = false; // more hex digits than any field needs: not kept
};

// A place in the text: where a line starts, and its number (from 1).
struct TPlace {
    std::size_t Offset = 0;
    int Line = 1;
};

// The text's lines, read from a place on without copying them. Line ends may
// be CR LF, LF or CR.
class TLines {
public:
    explicit TLines(std::string_view text) : text_(text) {}

    bool AtEnd(const TPlace& at) const { return at.Offset >= text_.size(); }

    // The line at `at`, without its end; `at` moves on to the next line.
    std::string_view Next(TPlace& at) const {
        const char* from = text_.data() + at.Offset;
        const std::size_t rest = text_.size() - at.Offset;
        const void* lf = std::memchr(from, '\n', rest);
        std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) : rest;
        const void* cr = std::memchr(from, '\r', length);
        std::size_t skip = 0;
        if (cr) {
            length = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
            skip = length + 1 < rest && from[length + 1] == '\n' ? 2 : 1;
        } else if (lf) {
            skip = 1;
        }
        at.Offset += length + skip;
        ++at.Line;
        return {from, length};
    }

private:
    std::string_view text_;
};

class TOrderReader {
public:
    explicit TOrderReader(std::string_view text) : lines_(text) {}

    std::vector<TReceivedOrder> Run() {
        std::vector<TReceivedOrder> orders;
        // The lines that may be the order line of the readable part above the
        // next block: the last few since the previous block.
        std::vector<TPlace> orderLines;
        for (TPlace at; !lines_.AtEnd(at);) {
            const TPlace here = at;
            const std::string_view clean = Clean(lines_.Next(at));
            TPlace blockFrom;
            if (IsSeparator(clean)) {
                blockFrom = at;
            } else if (KnownTag(TagOf(clean))) {
                blockFrom = here; // the separator went missing
            } else {
                if (MayBeOrderLine(clean)) {
                    if (orderLines.size() == kOrderLinesKept) orderLines.erase(orderLines.begin());
                    orderLines.push_back(here);
                }
                continue;
            }
            std::vector<TTagLine> tags;
            std::vector<int> stray;
            bool tooLong = false;
            const TPlace end = ReadBlock(blockFrom, tags, stray, tooLong);
            std::set<std::string> unsure;
            orders.push_back(Decode(tags, here.Line, unsure));
            TReceivedOrder& order = orders.back();
            for (const int line : stray)
                order.Problems.push_back({line, "a line inside the block that is no tag line"});
            if (tooLong)
                order.Problems.push_back({here.Line, "the block runs on for more than " +
                                                         std::to_string(kMaxBlockLines) +
                                                         " lines, more than any order's: it is damaged"});
            CheckReadablePart(order, unsure, orderLines, here);
            orderLines.clear();
            if (end.Offset > here.Offset) at = end;
        }
        return orders;
    }

private:
    // A block is some thirty lines, a few hundred when a mail program broke its
    // values into short lines.
    static constexpr int kMaxBlockLines = 2000;
    static constexpr std::size_t kOrderLinesKept = 8;
    // Readable lines are some fifty characters; what lies beyond this is not compared.
    static constexpr std::size_t kMaxReadableLine = 4096;

    static bool MayBeOrderLine(std::string_view clean) {
        return clean.find("wish") != std::string_view::npos; // cheap: most lines have no such word
    }

    // Collects the tag lines from `from`; returns the place of the first line after
    // the block. Of a block longer than any order's, the lines beyond the bound are
    // passed over, not kept.
    TPlace ReadBlock(TPlace from, std::vector<TTagLine>& tags, std::vector<int>& stray, bool& tooLong) const {
        bool complete = false; // the last line of a whole block was seen
        bool anyTag = false;
        TPlace at = from;
        while (!lines_.AtEnd(at)) {
            const TPlace here = at;
            const bool keep = here.Line - from.Line < kMaxBlockLines;
            tooLong = tooLong || !keep;
            const std::string_view clean = Clean(lines_.Next(at));
            if (clean.empty()) {
                // Changed line ends may put an empty line between any two; after the
                // last tag an empty line ends the block.
                if (complete) return here;
                continue;
            }
            if (IsSeparator(clean)) return here;
            const std::string_view tag = TagOf(clean);
            if (!tag.empty()) {
                if (tag == "KSOF" && anyTag) return here; // the next order follows at once
                anyTag = true;
                if (keep) {
                    tags.push_back({std::string(tag), std::string(), here.Line});
                    AppendHex(tags.back(), Clean(clean.substr(6)));
                }
                if (tag == "CEX4" || tag == "CCLR") complete = true;
                continue;
            }
            // A value that a mail program broke over several lines.
            if (AllHex(clean) && anyTag) {
                if (keep) AppendHex(tags.back(), clean);
                continue;
            }
            // Text put between two tag lines belongs to the block; after the last
            // tag line, or before anything but one, it ends it.
            if (complete || !TagLineFollows(at)) return here;
            if (keep) stray.push_back(here.Line);
        }
        return at;
    }

    // Values are kept up to their bound: a block holding more is damaged, and a
    // hostile one costs no memory.
    static void AppendHex(TTagLine& t, std::string_view hex) {
        if (t.Oversize) return;
        if (t.Hex.size() + hex.size() > 2 * kMaxTagValue) {
            t.Oversize = true;
            std::string().swap(t.Hex);
            return;
        }
        t.Hex += hex;
    }

    bool TagLineFollows(TPlace at) const {
        while (!lines_.AtEnd(at)) {
            const std::string_view clean = Clean(lines_.Next(at));
            if (clean.empty()) continue;
            const std::string_view tag = TagOf(clean);
            return KnownTag(tag) && tag != "KSOF";
        }
        return false;
    }

    // `unsure` gets the tags whose value is missing or damaged.
    static TReceivedOrder Decode(const std::vector<TTagLine>& tags, int blockLine,
                                 std::set<std::string>& unsure) {
        TReceivedOrder order;
        order.Line = blockLine;
        auto problem = [&order](int line, std::string text) {
            order.Problems.push_back({line, std::move(text)});
        };
        std::map<std::string, std::string> values;
        for (const TTagLine& t : tags) {
            const std::string bracketed = "[" + t.Tag + "]";
            if (!KnownTag(t.Tag)) {
                problem(t.Line, "unknown tag " + bracketed);
                continue;
            }
            if (values.count(t.Tag)) {
                problem(t.Line, bracketed + " appears twice; the first is used");
                continue;
            }
            if (t.Oversize) {
                problem(t.Line, bracketed + " holds more than " + std::to_string(kMaxTagValue) +
                                    " bytes, more than any field of an order: the block is damaged");
                values[t.Tag];
                unsure.insert(t.Tag);
                continue;
            }
            if (!std::all_of(t.Hex.begin(), t.Hex.end(), HexDigit)) {
                problem(t.Line, bracketed + " holds characters that are no hex digits");
                values[t.Tag];
                unsure.insert(t.Tag);
                continue;
            }
            if (t.Hex.size() % 2 != 0) {
                problem(t.Line, bracketed + " has an odd number of hex digits");
                values[t.Tag];
                unsure.insert(t.Tag);
                continue;
            }
            std::string value;
            for (std::size_t k = 0; k < t.Hex.size(); k += 2)
                value += static_cast<char>(HexValue(t.Hex[k]) * 16 + HexValue(t.Hex[k + 1]));
            values[t.Tag] = std::move(value);
        }
        auto has = [&values](std::string_view tag) { return values.count(std::string(tag)) > 0; };
        auto value = [&values](std::string_view tag) {
            const auto it = values.find(std::string(tag));
            return it == values.end() ? std::string() : it->second;
        };

        if (!has("KSOF")) problem(blockLine, "no [KSOF] line: the block's beginning is missing");
        const bool anyData =
            std::any_of(kDataTags.begin(), kDataTags.end(), [&](std::string_view tag) { return has(tag); });
        if (!anyData) {
            // A stray tag line, or a block cut off at its start: one problem, not a list.
            problem(blockLine, "the block holds none of the order's lines");
            for (const std::string_view tag : kDataTags) unsure.insert(std::string(tag));
            return order;
        }
        for (const std::string_view tag : kDataTags)
            if (!has(tag)) {
                problem(blockLine, "no [" + std::string(tag) + "] line");
                unsure.insert(std::string(tag));
            }

        TOrderRecord& r = order.Record;
        r.First = value("NAMF");
        r.Last = value("NAML");
        r.Company = value("COMP");
        r.Address = value("ADD1");
        r.City = value("CIT3");
        r.State = value("STAT");
        r.ZIP = value("ZIP3");
        r.Country = value("COUN");
        r.Email = value("EML1");
        r.Phone = value("PHN1");
        r.Fax = value("FAX1");
        r.Quantity = value("QTY1");
        r.ControlNumber = value("KSNO");
        r.Answer1 = value("OEM1");
        r.Answer2 = value("OEM2");
        r.Answer3 = value("OEM3");
        r.Answer4 = value("OEM4");
        order.Online = has("EMNW");
        order.Free = has("CCLR");
        r.Method = order.Online ? mrEmailNow : mrSaveEmail;
        const int ksnoLine = LineOf(tags, "KSNO", blockLine);
        const bool controlOk = IsControlNumber(r.ControlNumber);
        if (has("KSNO") && !controlOk)
            problem(ksnoLine,
                    "the control number " + Quoted(r.ControlNumber) + " is not of the form XXX-XXX-XXXXX");

        const bool cardLines = has("CTYP") || has("CCN4") || has("CEX4");
        if (order.Free) {
            if (cardLines)
                problem(LineOf(tags, "CCLR", blockLine), "[CCLR] marks a free order, yet card lines follow");
            r.Price = "0.00";
            return order;
        }
        if (!cardLines) {
            problem(blockLine, "the block ends before its payment: neither [CCLR] nor the card lines");
            return order;
        }
        for (const std::string_view tag : {"CTYP", "CCN4", "CEX4"})
            if (!has(tag)) problem(blockLine, "no [" + std::string(tag) + "] line");
        order.CardType = value("CTYP");
        r.PaymentType = PaymentTypeOfCard(order.CardType);
        const std::string expiry = value("CEX4");
        const auto slash = expiry.find('/');
        r.Month = expiry.substr(0, slash);
        r.Year = slash == std::string::npos ? std::string() : expiry.substr(slash + 1);
        if (has("CEX4") && !ValidExpiry(r.Month, r.Year))
            problem(LineOf(tags, "CEX4", blockLine), "the expiry is not a month and a year (MM/YYYY)");
        const int cardLine = LineOf(tags, "CCN4", blockLine);
        if (has("CTYP") && r.PaymentType == 0)
            problem(LineOf(tags, "CTYP", blockLine), "unknown card type " + Quoted(order.CardType));
        const std::string scrambled = value("CCN4");
        if (!has("CCN4")) return order;
        if (scrambled.empty()) {
            problem(cardLine, "no card number: [CCN4] is empty");
            return order;
        }
        if (!controlOk) {
            problem(cardLine, "the card number cannot be read without a good control number");
            return order;
        }
        r.CardNumber = UnscrambleCardNumber(r.ControlNumber, scrambled);
        r.ScrambledCard = scrambled;
        CheckCard(order, cardLine);
        return order;
    }

    static int LineOf(const std::vector<TTagLine>& tags, std::string_view tag, int fallback) {
        for (const TTagLine& t : tags)
            if (t.Tag == tag) return t.Line;
        return fallback;
    }

    static int PaymentTypeOfCard(std::string_view type) {
        if (type == "VISA") return 1;
        if (type == "MASTERCARD") return 2;
        if (type == "AMEX") return 3;
        if (type == "DISCOVER") return 4;
        return 0;
    }

    static bool ValidExpiry(std::string_view month, std::string_view year) {
        auto digits = [](std::string_view s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (month.size() != 2 || year.size() != 4 || !digits(month) || !digits(year)) return false;
        const int m = (month[0] - '0') * 10 + (month[1] - '0');
        return m >= 1 && m <= 12;
    }

    // The card as the order form let it through: grouped digits, the Luhn check
    // digit, a first digit that fits the card type. Its digits never go into a message.
    static void CheckCard(TReceivedOrder& order, int line) {
        const std::string& card = order.Record.CardNumber;
        if (GroupCardNumber(card) != card || card.size() < 12) {
            order.Problems.push_back(
                {line,
                 "the card number does not read back as digits: the control number or the card was changed"});
            return;
        }
        std::string digits;
        for (const char c : card)
            if (c != ' ') digits += c;
        if (!LuhnValid(digits)) order.Problems.push_back({line, "the card number fails the Luhn check"});
        const int type = order.Record.PaymentType;
        if (type == 0) return;
        if (!CheckCardNumber(card, kPaymentNames[static_cast<std::size_t>(type - 1)]) && LuhnValid(digits))
            order.Problems.push_back({line, "the card number does not fit the card type " + order.CardType});
    }

    // The readable line in the document's code page. A mail program may have
    // turned it into UTF-8; the block is plain ASCII either way.
    static std::string Readable(std::string_view line) {
        const std::string_view clean = Clean(line.substr(0, kMaxReadableLine));
        return ValidUtf8WithHighBytes(clean) ? Utf8ToCp1252Lossy(clean) : std::string(clean);
    }

    // Product, price and quantity from the order line; the customer's details
    // compared with the block's. `orderLines` are the places of the lines that
    // may be the order line, `to` the block's.
    // What the block could not say for sure is not compared: it is reported already.
    void CheckReadablePart(TReceivedOrder& order, const std::set<std::string>& unsure,
                           const std::vector<TPlace>& orderLines, TPlace to) const {
        std::optional<TPlace> orderLine;
        TPlace shownFrom; // after the order line, which a mail program may have wrapped
        TOrderLine parsed;
        for (std::size_t k = orderLines.size(); k-- > 0 && !orderLine;) {
            TPlace at = orderLines[k];
            std::string text = Collapse(Readable(lines_.Next(at)));
            if (text.compare(0, 16, "I wish to order ") != 0) continue;
            for (int joined = 0;;) {
                if (auto p = ParseOrderLine(text)) {
                    orderLine = orderLines[k];
                    shownFrom = at;
                    parsed = *p;
                    break;
                }
                if (at.Offset >= to.Offset || ++joined > 3) break;
                const std::string more = Collapse(Readable(lines_.Next(at)));
                if (more.empty()) break;
                text += " " + more;
            }
        }
        if (!orderLine) {
            // The block names no product: without its order line, what was bought is unknown.
            if (!unsure.count("KSNO") || !unsure.count("NAMF"))
                order.Problems.push_back({order.Line, "no order line (\"I wish to order ...\") above the block: "
                                                      "the product and the price are unknown"});
            return;
        }
        TOrderRecord& r = order.Record;
        const int line = orderLine->Line;
        r.ProductName = parsed.Product;
        if (!order.Free) r.Price = parsed.Price;
        const int blockQuantity = OrderQuantity(r);
        const int shownQuantity = parsed.Copies.empty() ? 1 : QuantityOf(parsed.Copies);
        if (!unsure.count("QTY1") &&
            (parsed.Copies.empty() ? blockQuantity > 1 : shownQuantity != blockQuantity))
            order.Problems.push_back({line, "the readable part orders " + std::to_string(shownQuantity) +
                                                " cop" + (shownQuantity == 1 ? "y" : "ies") + ", the block " +
                                                std::to_string(blockQuantity)});
        if (parsed.Free != order.Free)
            order.Problems.push_back({line, parsed.Free
                                                ? "the readable part orders for free, the block does not"
                                                : "the block marks the order free, the readable part "
                                                  "does not"});

        for (const char* tag :
             {"NAMF", "NAML", "COMP", "ADD1", "CIT3", "STAT", "ZIP3", "COUN", "EML1", "PHN1", "FAX1"})
            if (unsure.count(tag)) return;
        struct Expected {
            const char* field;
            std::string text; // collapsed
        };
        std::vector<Expected> expected;
        auto expect = [&expected](const char* field, const std::string& text) {
            // Cleaned as the shown lines are: a value may begin with ">" (">From Smith"),
            // which cannot be told from a quote mark, nor, in an mbox, from a quoted "From ".
            std::string c = Collapse(Clean(text));
            // An empty value leaves an empty line, which is not counted.
            if (!c.empty()) expected.push_back({field, std::move(c)});
        };
        expect("name", r.First + " " + r.Last);
        expect("company", r.Company);
        expect("address", r.Address);
        expect("city, state, ZIP and country", r.City + ", " + r.State + " " + r.ZIP + " " + r.Country);
        expect("e-mail address", r.Email);
        expect("phone", r.Phone + " (Voice)");
        if (!r.Fax.empty()) expect("fax", r.Fax + " (Fax)");
        std::string expectedJoined;
        for (const auto& e : expected) expectedJoined += (expectedJoined.empty() ? "" : " ") + e.text;

        // The lines down to the block, as far as the comparison needs them.
        std::vector<std::string> shown;
        std::vector<int> shownLines;
        std::string shownJoined;
        for (TPlace at = shownFrom; at.Offset < to.Offset;) {
            if (shown.size() >= expected.size() && shownJoined.size() > expectedJoined.size()) break;
            const int number = at.Line;
            std::string text = Collapse(Readable(lines_.Next(at)));
            if (text.empty()) continue;
            shownJoined += (shownJoined.empty() ? "" : " ") + text;
            shown.push_back(std::move(text));
            shownLines.push_back(number);
        }
        // Lines re-wrapped at other places still read the same, run together.
        if (shownJoined.compare(0, expectedJoined.size(), expectedJoined) == 0 &&
            (shownJoined.size() == expectedJoined.size() || shownJoined[expectedJoined.size()] == ' '))
            return;
        // So do lines that a format=flowed sender broke with delsp=yes: undoing
        // that takes a blank that ended a line of the text away with the sender's.
        if (WithoutBlanks(shownJoined).compare(0, WithoutBlanks(expectedJoined).size(),
                                               WithoutBlanks(expectedJoined)) == 0)
            return;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const std::string& want = expected[k].text;
            if (k >= shown.size()) {
                order.Problems.push_back({line, std::string("the readable part lacks the ") +
                                                    expected[k].field + " " + Quoted(want)});
                return;
            }
            if (shown[k] != want) {
                order.Problems.push_back({shownLines[k], std::string("the readable part gives the ") +
                                                             expected[k].field + " as " + Quoted(shown[k]) +
                                                             ", the block as " + Quoted(want)});
                return;
            }
        }
    }

    struct TOrderLine {
        std::string Copies; // the quantity text before " copies of ", empty for one copy
        std::string Product, Price;
        bool Free = false;
    };

    // A quantity text read as the document's order line reads it.
    static int QuantityOf(const std::string& quantity) {
        TOrderRecord r;
        r.Quantity = quantity;
        return OrderQuantity(r);
    }

    // "I wish to order [N copies of ]PRODUCT for free." or "... for just $PRICE[ each]."
    static std::optional<TOrderLine> ParseOrderLine(const std::string& line) {
        constexpr std::string_view kStart = "I wish to order ";
        if (line.compare(0, kStart.size(), kStart) != 0) return std::nullopt;
        std::string rest = line.substr(kStart.size());
        TOrderLine out;
        if (rest.size() >= 10 && rest.compare(rest.size() - 10, 10, " for free.") == 0) {
            out.Free = true;
            rest.resize(rest.size() - 10);
        } else {
            const auto at = rest.rfind(" for just $");
            if (at == std::string::npos || rest.empty() || rest.back() != '.') return std::nullopt;
            std::string price = rest.substr(at + 11);
            price.pop_back();
            if (price.size() >= 5 && price.compare(price.size() - 5, 5, " each") == 0)
                price.resize(price.size() - 5);
            out.Price = price;
            rest.resize(at);
        }
        const auto copies = rest.find(" copies of ");
        if (copies != std::string::npos) {
            const std::string count = rest.substr(0, copies);
            if (!count.empty() && count.find(' ') == std::string::npos) {
                out.Copies = count;
                rest = rest.substr(copies + 11);
            }
        }
        out.Product = rest;
        return out;
    }

    TLines lines_;
};


} // namespace

std::vector<TReceivedOrder> ReadOrders(std::string_view text) {
    return TOrderReader(text).Run();
}

std::string MaskCardNumber(std::string_view cardNumber) {
    std::size_t digits = 0;
    bool other = false;
    for (const char c : cardNumber) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c != ' ')
            other = true;
    }
    const bool showLast = digits >= 12 && !other;
    std::string out;
    std::size_t seen = 0;
    for (const char c : cardNumber) {
        if (c == ' ') {
            out += ' ';
            continue;
        }
        ++seen;
        out += showLast && seen + 4 > digits ? c : '*';
    }
    return out;
}

} // namespace qv
