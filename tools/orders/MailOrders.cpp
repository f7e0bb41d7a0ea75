#include "MailOrders.h"

#include "Text.h"

#include "base/Cp1252.h"
#include "base/StringList.h"
#include "base/StringTable.h"
#include "mail/msdecoder.h"
#include "mail/msmsg.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace qv {

namespace {

// Parts inside parts and forwarded mails inside forwarded mails; mail programs
// stay well within it.
constexpr int kMaxNesting = 8;

bool Contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

bool EndsWithText(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && SameText(s.substr(s.size() - end.size()), end);
}

// An order block may sit in a part of any type; these markers say it is worth reading.
bool MayHoldOrder(std::string_view bytes) {
    return Contains(bytes, "Please Do Not Change Anything Below This Line") || Contains(bytes, "[KSOF]") ||
           Contains(bytes, "[KSNO]");
}

std::string Joined(const TStringList& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

// "[XXXX]" at the start: a tag line of the order block.
bool StartsWithTag(std::string_view line) {
    if (line.size() < 6 || line[0] != '[' || line[5] != ']') return false;
    for (std::size_t i = 1; i < 5; ++i)
        if (!((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= '0' && line[i] <= '9'))) return false;
    return true;
}

// Text sent as format=flowed (RFC 3676) with its soft line breaks undone: a line
// that ends in a blank goes on in the next one of the same quote depth; with
// delsp=yes that blank was added by the sender and goes. The order document's
// separator line ends in a blank of its own, which senders leave, and no tag
// line goes on in the line before it: there a break is a hard one. `origin`
// gets the line (from 1) that each line of the result begins on.
std::string Unflowed(const TStringList& lines, bool delsp, std::vector<int>& origin) {
    std::string text, current;
    bool open = false;
    std::size_t openDepth = 0;
    int number = 0, begins = 0;
    auto end = [&] {
        text += current + "\r\n";
        origin.push_back(begins);
    };
    for (const auto& line : lines) {
        ++number;
        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>') ++depth;
        std::string rest = line.substr(depth);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1); // space-stuffing
        if (open && depth == openDepth && !StartsWithTag(rest)) {
            current += rest;
        } else {
            if (open) end();
            current = depth > 0 ? std::string(depth, '>') + " " + rest : rest;
            begins = number;
        }
        open = !rest.empty() && rest.back() == ' ' && rest != "-- " &&
               current.find("Please Do Not Change Anything Below This Line") == std::string::npos;
        if (open) {
            openDepth = depth;
            if (delsp) current.pop_back();
        } else {
            end();
        }
    }
    if (open) end();
    return text;
}

std::string PartName(const TmsAttItem& item, int index) {
    const std::string& name = item.FileName();
    // Names the decoder made up say nothing to the reader.
    if (name.rfind("att.", 0) == 0 || name.rfind("_alt.", 0) == 0) return "part " + std::to_string(index + 1);
    return "attachment \"" + ToUtf8(name) + "\"";
}

// The Date field; a mail without one (the order program writes none) has the
// date its receiving server stamped on it, after the ";" of the topmost Received field.
std::string MailDate(const TmsHeaders& headers) {
    std::string date = Trim(headers.GetFieldValue("Date"));
    if (!date.empty()) return date;
    // Undecoded, the field comes whole, however long its route.
    const std::string received = headers.GetFieldValue("Received", false);
    const auto semicolon = received.rfind(';');
    return semicolon == std::string::npos ? std::string() : Trim(received.substr(semicolon + 1));
}

// The boundary of a multipart's body, which the decoder hands on without the
// header that named it: the body's first line that begins with "--" opens the
// first part, provided the closing delimiter follows.
std::string SniffedBoundary(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t end = bytes.find('\n', i);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(i, end - i);
        i = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.size() < 3 || line.substr(0, 2) != "--") continue;
        const std::string_view boundary = line.substr(2);
        if (boundary.size() > 70 || boundary.find_first_of("\"\\") != std::string_view::npos) return {};
        const std::string close = "--" + std::string(boundary) + "--";
        return bytes.find(close, i) == std::string_view::npos ? std::string() : std::string(boundary);
    }
    return {};
}

// `origin`, when given, is the line each line of the text came from: problems
// name the lines of the mail, not of the text made from it.
void AddOrders(std::vector<TFoundOrder>& out, std::string_view text, const std::string& where,
               const std::vector<int>* origin = nullptr) {
    // Windows' "Unicode" text files are UTF-16.
    const std::string utf16 =
        text.size() >= 2 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")
            ? FromUtf16(text)
            : std::string();
    if (!utf16.empty()) text = utf16;
    auto lineOf = [origin](int line) {
        return origin && line >= 1 && static_cast<std::size_t>(line) <= origin->size()
                   ? (*origin)[static_cast<std::size_t>(line - 1)]
                   : line;
    };
    for (auto& order : ReadOrders(text)) {
        order.Line = lineOf(order.Line);
        for (auto& p : order.Problems) p.Line = lineOf(p.Line);
        out.push_back({std::move(order), where});
    }
}

TMailOrders Read(std::string_view message, int depth) {
    TMailOrders result;
    TmsMessage msg;
    try {
        TMemoryStream stream{std::string(message)};
        msg.DecodeFromStream(stream);
    } catch (const std::exception&) {
        result.Undecoded.push_back("the message cannot be decoded");
        AddOrders(result.Orders, message, "the message");
        return result;
    }

    result.Date = ToUtf8(IsoMailDate(MailDate(msg.Headers())));
    // A sender that does not parse as an address is kept as its text, in Address.
    // The order program names the sender "First Last", which with no first name
    // begins with a blank.
    const TmsMailAddress& s = msg.Sender();
    const std::string name = Trim(s.Name());
    result.From = ToUtf8(name.empty() ? s.Address() : name + " <" + s.Address() + ">");

    const TStringList& body = msg.Body();
    // A message whose MIME structure is broken comes back as an error text with
    // the whole input attached; the order may still be there as plain text.
    if (body.Count() > 0 && body[0] == LoadStr(57113)) {
        result.Undecoded.push_back("the message's MIME structure is damaged (" +
                                   ToUtf8(body.Count() > 1 ? body[1] : "") + ")");
        AddOrders(result.Orders, message, "the message");
        return result;
    }

    // A part the decoder did not unpack: a multipart inside a multipart (a signed
    // mail, an attachment group), or a forwarded mail.
    auto nested = [&](std::string_view bytes, const std::string& type, const std::string& where) {
        std::string text;
        if (type == "message/rfc822") {
            text = bytes;
        } else {
            const std::string boundary = SniffedBoundary(bytes);
            if (boundary.empty()) return false;
            text = "MIME-Version: 1.0\r\nContent-Type: " + type + "; boundary=\"" + boundary + "\"\r\n\r\n";
            text += bytes;
        }
        if (depth >= kMaxNesting) {
            // Deeper than mail programs go; the text may still show the order.
            const std::size_t before = result.Orders.size();
            if (MayHoldOrder(bytes)) AddOrders(result.Orders, bytes, where);
            if (result.Orders.size() == before)
                result.Problems.push_back(where + " is nested too deeply to read");
            return true;
        }
        TMailOrders inner = Read(text, depth + 1);
        // Only a forwarded mail is a place of its own; groups of parts are structure.
        const std::string prefix = type == "message/rfc822" ? where + ", " : std::string();
        for (auto& o : inner.Orders) result.Orders.push_back({std::move(o.Order), prefix + o.Where});
        for (auto& p : inner.Problems) result.Problems.push_back(prefix.empty() ? p : where + ": " + p);
        for (auto& p : inner.Undecoded) result.Undecoded.push_back(prefix.empty() ? p : where + ": " + p);
        return true;
    };

    const bool htmlBody = msg.ContentType() == "text/html";
    const std::string type = msg.Headers().GetFieldValue("Content-Type");
    // A first part that is a group of parts of its own comes back as the body's lines.
    const bool groupBody = Contains(LowerCase(type), "multipart/") && body.Count() > 0 &&
                           body[0].rfind("--", 0) == 0 && nested(Joined(body), "multipart/mixed", "the body");
    if (!htmlBody && !groupBody) {
        if (SameText(HeaderParam(type, "format"), "flowed")) {
            std::vector<int> origin;
            const std::string text = Unflowed(body, SameText(HeaderParam(type, "delsp"), "yes"), origin);
            AddOrders(result.Orders, text, "the body", &origin);
        } else {
            AddOrders(result.Orders, Joined(body), "the body");
        }
    }
    std::vector<std::pair<std::string, std::string>> html; // read only when nothing else holds an order
    if (htmlBody) html.emplace_back(Joined(body), "the body");
    TmsAttList& attachments = msg.Attachments();
    for (int i = 0; i < attachments.Count(); ++i) {
        TmsAttItem& item = attachments[i];
        const std::string type = LowerCase(item.ContentType());
        TMemoryStream& data = item.Data();
        const std::string_view bytes(reinterpret_cast<const char*>(data.Memory()),
                                     static_cast<std::size_t>(data.Size()));
        const std::string where = PartName(item, i);
        if ((type == "message/rfc822" || type.rfind("multipart/", 0) == 0) && nested(bytes, type, where))
            continue;
        if (type == "text/html" || EndsWithText(item.FileName(), ".htm") ||
            EndsWithText(item.FileName(), ".html")) {
            html.emplace_back(std::string(bytes), where);
        } else if (type.rfind("text/", 0) == 0 || EndsWithText(item.FileName(), ".txt") ||
                   MayHoldOrder(bytes)) {
            AddOrders(result.Orders, bytes, where);
        }
    }
    if (result.Orders.empty())
        for (const auto& [text, where] : html) AddOrders(result.Orders, HtmlToText(text), where);
    return result;
}

// The character a reference at the start of s stands for ("&#233;", "&#xE9;",
// "&eacute;") and the reference's length; 0 when s starts with none. HTML mail
// writes the letters of Windows-1252 that way, and they must read as the block's.
std::size_t CharacterReference(std::string_view s, char32_t& cp) {
    const std::size_t semicolon = s.find(';');
    if (s.size() < 3 || s[0] != '&' || semicolon == std::string_view::npos || semicolon > 10) return 0;
    const std::string_view name = s.substr(1, semicolon - 1);
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        std::uint32_t value = 0;
        for (const char d : digits) {
            const int v = d >= '0' && d <= '9'          ? d - '0'
                          : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                          : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                        : -1;
            if (v < 0) return 0;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v);
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
        cp = value;
        return semicolon + 1;
    }
    // HTML's Latin-1 names stand for U+00A0 to U+00FF in order.
    static constexpr std::array<std::string_view, 96> kLatin1 = {
        "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
        "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
        "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
        "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
        "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
        "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
        "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
        "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
        "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
        "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
    for (std::size_t k = 0; k < kLatin1.size(); ++k)
        if (name == kLatin1[k]) {
            cp = static_cast<char32_t>(0xA0 + k);
            return semicolon + 1;
        }
    static constexpr std::pair<std::string_view, char32_t> kOthers[] = {
        {"amp", U'&'},         {"lt", U'<'},          {"gt", U'>'},          {"quot", U'"'},
        {"apos", U'\''},       {"euro", U'\u20AC'},   {"sbquo", U'\u201A'},  {"fnof", U'\u0192'},
        {"bdquo", U'\u201E'},  {"hellip", U'\u2026'}, {"dagger", U'\u2020'}, {"Dagger", U'\u2021'},
        {"circ", U'\u02C6'},   {"permil", U'\u2030'}, {"Scaron", U'\u0160'}, {"lsaquo", U'\u2039'},
        {"OElig", U'\u0152'},  {"Zcaron", U'\u017D'}, {"lsquo", U'\u2018'},  {"rsquo", U'\u2019'},
        {"ldquo", U'\u201C'},  {"rdquo", U'\u201D'},  {"bull", U'\u2022'},   {"ndash", U'\u2013'},
        {"mdash", U'\u2014'},  {"tilde", U'\u02DC'},  {"trade", U'\u2122'},  {"scaron", U'\u0161'},
        {"rsaquo", U'\u203A'}, {"oelig", U'\u0153'},  {"zcaron", U'\u017E'}, {"Yuml", U'\u0178'}};
    for (const auto& [entity, value] : kOthers)
        if (name == entity) {
            cp = value;
            return semicolon + 1;
        }
    return 0;
}

} // namespace

TMailOrders OrdersInMail(std::string_view message) {
    TMailOrders result = Read(message, 0);
    // A block where no part of the mail holds it (a text whose first line only
    // looked like a header field) is still an order.
    if (result.Orders.empty() && MayHoldOrder(message)) AddOrders(result.Orders, message, "the message");
    // An order in a mail that does not decode may be damaged; a mail without one is noise.
    if (!result.Orders.empty()) {
        for (const auto& u : result.Undecoded) result.Problems.push_back(u + "; it was read as plain text");
        result.Undecoded.clear();
    }
    return result;
}

std::vector<TFoundOrder> OrdersInDocument(std::string_view text) {
    std::vector<TFoundOrder> out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3); // saved as UTF-8 by an editor
    AddOrders(out, text, "");
    return out;
}

std::string HtmlToText(std::string_view html) {
    const bool utf8Html = IsValidUtf8(html);
    std::string out;
    for (std::size_t i = 0; i < html.size();) {
        const char c = html[i];
        if (c == '<') {
            const std::size_t close = html.find('>', i);
            if (close == std::string_view::npos) break;
            std::string name = LowerCase(html.substr(i + 1, close - i - 1));
            if (!name.empty() && name[0] == '/') name.erase(0, 1);
            name = name.substr(0, name.find_first_of(" \t\r\n/"));
            if (name == "br" || name == "p" || name == "div" || name == "tr" || name == "li" ||
                name == "blockquote" || name == "pre")
                out += "\r\n";
            // What scripts and styles hold is never text.
            if ((name == "style" || name == "script") && html[i + 1] != '/') {
                const std::size_t end = LowerCase(html.substr(close)).find("</" + name);
                i = end == std::string::npos ? html.size() : close + end;
                continue;
            }
            i = close + 1;
            continue;
        }
        if (c == '\r' || c == '\n') {
            // Line breaks in the source are blanks to a reader.
            out += ' ';
            ++i;
            continue;
        }
        if (c == '&') {
            char32_t cp = 0;
            if (const std::size_t length = CharacterReference(html.substr(i), cp)) {
                // In the text's own code: UTF-8, or else the 8-bit text orders are written in.
                std::string utf8 = Utf8Of(cp < 0x20 || cp == 0xA0 ? U' ' : cp);
                if (utf8Html)
                    out += utf8;
                else if (const auto ansi = Utf8ToCp1252(utf8))
                    out += *ansi;
                else
                    out += '?';
                i += length;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace qv
