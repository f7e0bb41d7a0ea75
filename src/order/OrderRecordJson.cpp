/*
 * Reads and writes an order record as one flat JSON object whose text is UTF-8, while the record's
 * own text is Windows-1252. A single table of field names and member pointers drives both
 * directions and the public list of names, so a field added to the table is read, required and
 * written with no other change. Reading runs a small parser that keeps only the top-level members.
 * It then checks that every name is known and given once, that every table field is present with
 * the right kind of value and that every text converts to Windows-1252. It ends with
 * SettleCardFields, so ScrambledCard always comes from the record's own control and card numbers,
 * and any failure throws EOrderRecordError naming the field or the byte where reading stopped.
 */
#include "order/OrderRecordJson.h"

#include "base/Cp1252.h"

#include <charconv>
#include <map>
#include <variant>

namespace qv {

namespace {

// Which of a Field's three member pointers is set.
enum class Kind { Text, Flag, Number };

struct Field {
    const char* name;
    Kind kind;
    // Only the pointer matching kind is non-null; the reader and the writer pick by kind and never
    // touch the others.
    std::string TOrderRecord::*text = nullptr;
    bool TOrderRecord::*flag = nullptr;
    int TOrderRecord::*number = nullptr;
};

// These builders keep kind and pointer in step, so the table cannot pair Flag with a text member.
Field T(const char* name, std::string TOrderRecord::*m) {
    return {name, Kind::Text, m, nullptr, nullptr};
}
Field B(const char* name, bool TOrderRecord::*m) {
    return {name, Kind::Flag, nullptr, m, nullptr};
}
Field N(const char* name, int TOrderRecord::*m) {
    return {name, Kind::Number, nullptr, nullptr, m};
}

const std::vector<Field>& Fields() {
    using R = TOrderRecord;
    // The table's order is the order in which fields are written and named by
    // OrderRecordFieldNames; it is built once, on the first call. ScrambledCard is not in it, so
    // it is never written and is refused on reading.
    static const std::vector<Field> fields = {
        T("First", &R::First),
        T("Last", &R::Last),
        T("Company", &R::Company),
        T("Address", &R::Address),
        T("City", &R::City),
        T("State", &R::State),
        T("ZIP", &R::ZIP),
        T("Country", &R::Country),
        T("Email", &R::Email),
        T("Phone", &R::Phone),
        T("Fax", &R::Fax),
        T("CardNumber", &R::CardNumber),
        T("Month", &R::Month),
        T("Year", &R::Year),
        T("Quantity", &R::Quantity),
        N("PaymentType", &R::PaymentType),
        B("PhoneOrders", &R::PhoneOrders),
        B("FaxMailOrders", &R::FaxMailOrders),
        B("EmailOrders", &R::EmailOrders),
        T("VendorPhone", &R::VendorPhone),
        T("VendorFax", &R::VendorFax),
        T("OrderEmail", &R::OrderEmail),
        T("ContactEmail", &R::ContactEmail),
        T("MailAddress", &R::MailAddress),
        T("CompanyName", &R::CompanyName),
        T("ProductName", &R::ProductName),
        T("Price", &R::Price),
        T("ControlNumber", &R::ControlNumber),
        T("Question1", &R::Question1),
        T("Question2", &R::Question2),
        T("Question3", &R::Question3),
        T("Question4", &R::Question4),
        T("Answer1", &R::Answer1),
        T("Answer2", &R::Answer2),
        T("Answer3", &R::Answer3),
        T("Answer4", &R::Answer4),
    };
    return fields;
}

// A parsed JSON value, as far as a flat record needs it.
struct Other {}; // null, an array or an object
// Keeps the number's text as written, so the field's reader decides whether it fits an int.
struct Number {
    std::string text;
};
using Value = std::variant<Other, bool, Number, std::string>;

// Reads from s_, which must outlive the parser, advancing pos_; every error throws through Fail
// with pos_ on the byte to report.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    // Accepts exactly one object with nothing after it but whitespace; members come back in file
    // order with duplicates kept for the caller to detect, and "{}" gives none.
    std::vector<std::pair<std::string, Value>> Object() {
        std::vector<std::pair<std::string, Value>> members;
        Space();
        Expect('{', "one JSON object");
        Space();
        if (Peek() == '}') {
            ++pos_;
        } else {
            for (;;) {
                Space();
                if (Peek() != '"') Fail("expected a field name in double quotes");
                std::string name = String();
                Space();
                Expect(':', "a colon after the field name");
                // Member values start at depth 0, so nesting under a member counts from there.
                members.emplace_back(std::move(name), ParseValue(0));
                Space();
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect('}', "a comma or the end of the object");
                break;
            }
        }
        Space();
        // Trailing text, such as a second object, is refused rather than ignored.
        if (pos_ != s_.size()) Fail("expected nothing after the record's object");
        return members;
    }

private:
    [[noreturn]] void Fail(const std::string& problem) {
        // pos_ counts from 0, so the message counts bytes from 1.
        throw EOrderRecordError("not a valid record at byte " + std::to_string(pos_ + 1) + ": " + problem);
    }
    // At the end of the text it gives NUL, which matches no expected character, so the checks
    // below need no separate bounds test.
    char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void Space() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }
    void Expect(char c, const std::string& what) {
        if (Peek() != c) Fail("expected " + what);
        ++pos_;
    }
    // substr clamps at the end, so a shorter tail simply fails to match and leaves pos_ where it
    // was.
    bool Word(std::string_view w) {
        if (s_.substr(pos_, w.size()) != w) return false;
        pos_ += w.size();
        return true;
    }

    Value ParseValue(int depth) {
        // Caps the recursion, so deeply nested arrays or objects fail with a message instead of
        // recursing without limit.
        if (depth > 64) Fail("values nested too deeply");
        Space();
        const char c = Peek();
        if (c == '"') return String();
        if (Word("true")) return true;
        if (Word("false")) return false;
        if (Word("null")) return Other{};
        if (c == '-' || (c >= '0' && c <= '9')) return NumberText();
        // Arrays and objects are checked for syntax only and come back as Other, which no field
        // accepts.
        if (c == '[' || c == '{') {
            const char close = c == '[' ? ']' : '}';
            ++pos_;
            Space();
            if (Peek() == close) {
                ++pos_;
                return Other{};
            }
            for (;;) {
                Space();
                // Inside an object, each element is a name and a colon before its value; the names
                // are read and thrown away.
                if (close == '}') {
                    if (Peek() != '"') Fail("expected a name in double quotes");
                    String();
                    Space();
                    Expect(':', "a colon");
                }
                ParseValue(depth + 1);
                Space();
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                Expect(close, close == ']' ? "a comma or ]" : "a comma or }");
                return Other{};
            }
        }
        Fail("expected a value");
    }

    // Follows JSON's number syntax: an optional minus, then 0 or a digit run with no leading zero,
    // then an optional fraction and exponent. "01" stops after the 0, and the caller then fails on
    // the 1.
    Number NumberText() {
        const std::size_t start = pos_;
        if (Peek() == '-') ++pos_;
        if (Peek() == '0') {
            ++pos_;
        } else if (Peek() >= '1' && Peek() <= '9') {
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        } else {
            Fail("expected a digit");
        }
        if (Peek() == '.') {
            ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected a digit");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-') ++pos_;
            if (!(Peek() >= '0' && Peek() <= '9')) Fail("expected a digit");
            while (Peek() >= '0' && Peek() <= '9') ++pos_;
        }
        // "1.5" and "1e2" are kept as written here and refused later as not whole numbers.
        return Number{std::string(s_.substr(start, pos_ - start))};
    }

    // Reads exactly four hex digits in either case; running out of text reads as NUL and fails.
    unsigned Hex4() {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Peek();
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("expected four hex digits after \\u");
            ++pos_;
        }
        return v;
    }

    // Encodes a code point as one to four UTF-8 bytes: U+00E9 becomes C3 A9, and U+20AC becomes E2
    // 82 AC.
    static void Utf8(std::string& out, unsigned c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // The string's UTF-8 text.
    std::string String() {
        ++pos_; // the opening quote
        // Every caller reaches this only with pos_ on a double quote. Bytes other than escapes,
        // including raw non-ASCII ones, are copied unchecked, and the record reader checks the
        // whole result for valid UTF-8.
        std::string out;
        for (;;) {
            if (pos_ >= s_.size()) Fail("expected the closing double quote");
            const char c = s_[pos_++];
            if (c == '"') return out;
            // Raw control bytes are refused; pos_ steps back so the message points at that byte.
            if (static_cast<unsigned char>(c) < 0x20) {
                --pos_;
                Fail("a control character inside a string (write \\n, \\r or \\t)");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char e = Peek();
            ++pos_;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                const std::size_t start = pos_ - 2;
                unsigned cp = Hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && Word("\\u")) {
                    const unsigned low = Hex4();
                    if (low >= 0xDC00 && low < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                if (cp >= 0xD800 && cp < 0xE000) {
                    pos_ = start;
                    Fail("\\u escapes half of a surrogate pair");
                }
                Utf8(out, cp);
                break;
            }
            default:
                --pos_;
                Fail("expected a known escape after \\");
            }
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[b >> 4];
                out += kHex[b & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace

// Built once from the table, in its order.
const std::vector<std::string>& OrderRecordFieldNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Field& f : Fields()) n.emplace_back(f.name);
        return n;
    }();
    return names;
}

TOrderRecord OrderRecordFromJson(std::string_view json) {
    // Editors on Windows like to begin UTF-8 with a byte order mark.
    if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
    // Parsing finishes before any field is looked at, so a syntax error is reported ahead of an
    // unknown or missing field.
    const auto members = Parser(json).Object();
    // Points into members, which lives until the function returns.
    std::map<std::string, const Value*> byName;
    for (const auto& [name, value] : members) {
        bool known = false;
        // Unknown names are refused before duplicates are checked, so a name that is both gets the
        // unknown-field message.
        for (const Field& f : Fields()) known = known || name == f.name;
        if (!known) {
            // ScrambledCard gets its own message because SettleCardFields recomputes it at the
            // end.
            if (name == "ScrambledCard")
                throw EOrderRecordError(
                    "field \"ScrambledCard\" is computed from ControlNumber and CardNumber; "
                    "leave it out");
            throw EOrderRecordError("unknown field \"" + name + "\"");
        }
        if (!byName.emplace(name, &value).second)
            throw EOrderRecordError("field \"" + name + "\" given twice");
    }
    TOrderRecord r;
    for (const Field& f : Fields()) {
        const auto it = byName.find(f.name);
        // Every table field is required; none has a default.
        if (it == byName.end()) throw EOrderRecordError("missing field \"" + std::string(f.name) + "\"");
        const Value& v = *it->second;
        const std::string name = f.name;
        switch (f.kind) {
        case Kind::Text: {
            // Text is stored as given, so CardNumber is not grouped and Address is not joined as
            // MakeOrderRecord would do.
            const auto* s = std::get_if<std::string>(&v);
            if (!s) throw EOrderRecordError("field \"" + name + "\" must be a string");
            // Told apart, as a record saved in Windows-1252 is the likely mistake.
            if (!IsValidUtf8(*s))
                throw EOrderRecordError("field \"" + name +
                                        "\" is not UTF-8 text (save the record as UTF-8)");
            if (s->find('\0') != std::string::npos)
                throw EOrderRecordError("field \"" + name + "\" holds a NUL character");
            auto ansi = Utf8ToCp1252(*s);
            if (!ansi)
                throw EOrderRecordError("field \"" + name +
                                        "\" holds a character that Windows-1252 cannot show");
            r.*f.text = std::move(*ansi);
            break;
        }
        case Kind::Flag: {
            const auto* b = std::get_if<bool>(&v);
            if (!b) throw EOrderRecordError("field \"" + name + "\" must be true or false");
            r.*f.flag = *b;
            break;
        }
        case Kind::Number: {
            // Only a parsed Number is accepted, and from_chars must use all of its text and fit an
            // int, so "1.5", "1e2" and "2147483648" are refused while "-3" is read. For any other
            // value, !n throws before the empty result is looked at.
            const auto* n = std::get_if<Number>(&v);
            int value = 0;
            const char* end = n ? n->text.data() + n->text.size() : nullptr;
            const auto parsed = n ? std::from_chars(n->text.data(), end, value) : std::from_chars_result{};
            if (!n || parsed.ec != std::errc() || parsed.ptr != end)
                throw EOrderRecordError("field \"" + name + "\" must be a whole number");
            r.*f.number = value;
            break;
        }
        }
    }
    // Decides card payment from the PaymentType and Price just read, wipes the card fields of an
    // order not paid by card, and writes ScrambledCard from ControlNumber and CardNumber as given.
    SettleCardFields(r);
    return r;
}

std::string OrderRecordToJson(const TOrderRecord& r) {
    // Writes every table field in table order, one per line and two spaces in, under the names the
    // reader requires; ScrambledCard is left out because the reader refuses it.
    std::string out = "{\n";
    const auto& fields = Fields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        out += "  " + JsonString(f.name) + ": ";
        switch (f.kind) {
        case Kind::Text:
            // Record text is Windows-1252 and is turned into UTF-8 before escaping, since
            // JsonString copies high bytes unchanged.
            out += JsonString(Cp1252ToUtf8(r.*f.text));
            break;
        case Kind::Flag:
            out += r.*f.flag ? "true" : "false";
            break;
        case Kind::Number:
            out += std::to_string(r.*f.number);
            break;
        }
        // The last member gets no comma after it, as JSON allows none there.
        out += i + 1 < fields.size() ? ",\n" : "\n";
    }
    return out + "}\n";
}

} // namespace qv
