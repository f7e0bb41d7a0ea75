#include "MailOrders.h"

#include "Text.h"

#include "base/StringList.h"
#include "base/StringTable.h"
#include "mail/msdecoder.h"
#include "mail/msmsg.h"

#include <cstring>

namespace qv {

namespace {

constexpr int kMaxNesting = 4; // forwarded mails inside forwarded mails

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

// Text sent as format=flowed (RFC 3676) with its soft line breaks undone: a line
// that ends in a blank goes on in the next one of the same quote depth; with
// delsp=yes that blank was added by the sender and goes.
std::string Unflowed(const TStringList& lines, bool delsp) {
    std::string text, current;
    bool open = false;
    std::size_t openDepth = 0;
    for (const auto& line : lines) {
        std::size_t depth = 0;
        while (depth < line.size() && line[depth] == '>') ++depth;
        std::string rest = line.substr(depth);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1); // space-stuffing
        if (open && depth == openDepth) {
            current += rest;
        } else {
            if (open) text += current + "\r\n";
            current = depth > 0 ? std::string(depth, '>') + " " + rest : rest;
        }
        open = !rest.empty() && rest.back() == ' ' && rest != "-- ";
        if (open) {
            openDepth = depth;
            if (delsp) current.pop_back();
        } else {
            text += current + "\r\n";
        }
    }
    if (open) text += current + "\r\n";
    return text;
}

std::string PartName(const TmsAttItem& item, int index) {
    const std::string& name = item.FileName();
    // Names the decoder made up say nothing to the reader.
    if (name.rfind("att.", 0) == 0 || name.rfind("_alt.", 0) == 0) return "part " + std::to_string(index + 1);
    return "attachment \"" + ToUtf8(name) + "\"";
}

// Header lines whose addresses the message model could not parse are renamed,
// so that the rest of the mail can still be read.
std::string WithoutAddressFields(std::string_view message) {
    std::string out;
    bool inHeader = true;
    std::size_t i = 0;
    while (i < message.size()) {
        std::size_t end = message.find('\n', i);
        end = end == std::string_view::npos ? message.size() : end + 1;
        std::string_view line = message.substr(i, end - i);
        if (inHeader) {
            if (line == "\n" || line == "\r\n") inHeader = false;
            for (const char* name : {"from:", "to:", "cc:", "bcc:"})
                if (line.size() >= std::strlen(name) && SameText(line.substr(0, std::strlen(name)), name)) {
                    out += "X-Unparsed-";
                    break;
                }
        }
        out += line;
        i = end;
    }
    return out;
}

// The Date field; a mail without one (the order program writes none) has the
// date its receiving server stamped on it, after the ";" of the topmost Received field.
std::string MailDate(const TmsHeaders& headers) {
    std::string date = Trim(headers.GetFieldValue("Date"));
    if (!date.empty()) return date;
    std::string received;
    bool in = false;
    for (const auto& line : headers) {
        const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (in && !continues) break;
        if (in) received += " " + Trim(line);
        if (!in && line.size() > 9 && SameText(line.substr(0, 9), "Received:")) {
            received = line.substr(9);
            in = true;
        }
    }
    const auto semicolon = received.rfind(';');
    return semicolon == std::string::npos ? std::string() : Trim(received.substr(semicolon + 1));
}

void AddOrders(std::vector<TFoundOrder>& out, std::string_view text, const std::string& where) {
    for (auto& order : ReadOrders(text)) out.push_back({std::move(order), where});
}

TMailOrders Read(std::string_view message, int depth) {
    TMailOrders result;
    TmsMessage msg;
    bool decoded = false;
    std::string fromField = "From";
    try {
        TMemoryStream stream{std::string(message)};
        msg.DecodeFromStream(stream);
        decoded = true;
    } catch (const EMessageError&) {
        // A sender or recipient that does not parse as an address.
        try {
            msg.Clear();
            TMemoryStream stream{WithoutAddressFields(message)};
            msg.DecodeFromStream(stream);
            decoded = true;
            fromField = "X-Unparsed-From";
        } catch (const std::exception&) {
        }
    } catch (const std::exception&) {
    }
    if (!decoded) {
        result.Problems.push_back("the message cannot be decoded; it was read as plain text");
        AddOrders(result.Orders, message, "the message");
        return result;
    }

    result.Date = ToUtf8(IsoMailDate(MailDate(msg.Headers())));
    if (fromField == "From") {
        const TmsMailAddress& s = msg.Sender();
        result.From = ToUtf8(s.Name().empty() ? s.Address() : s.Name() + " <" + s.Address() + ">");
    } else {
        result.From = ToUtf8(msg.Headers().GetFieldValue(fromField));
    }

    const TStringList& body = msg.Body();
    // A message whose MIME structure is broken comes back as an error text with
    // the whole input attached; the order may still be there as plain text.
    if (body.Count() > 0 && body[0] == LoadStr(57113)) {
        result.Problems.push_back("the message's MIME structure is damaged (" +
                                  ToUtf8(body.Count() > 1 ? body[1] : "") + "); it was read as plain text");
        AddOrders(result.Orders, message, "the message");
        return result;
    }

    const bool htmlBody = msg.ContentType() == "text/html";
    const std::string type = msg.Headers().GetFieldValue("Content-Type");
    if (!htmlBody)
        AddOrders(result.Orders,
                  SameText(HeaderParam(type, "format"), "flowed")
                      ? Unflowed(body, SameText(HeaderParam(type, "delsp"), "yes"))
                      : Joined(body),
                  "the body");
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
        if (type == "message/rfc822") {
            if (depth >= kMaxNesting) {
                // Forwarded too often to unpack further; the text may still show the order.
                if (MayHoldOrder(bytes)) AddOrders(result.Orders, bytes, where);
                continue;
            }
            TMailOrders inner = Read(bytes, depth + 1);
            for (auto& o : inner.Orders)
                result.Orders.push_back({std::move(o.Order), where + ", " + o.Where});
            for (auto& p : inner.Problems) result.Problems.push_back(where + ": " + p);
        } else if (type == "text/html" || EndsWithText(item.FileName(), ".htm") ||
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

} // namespace

TMailOrders OrdersInMail(std::string_view message) {
    return Read(message, 0);
}

std::vector<TFoundOrder> OrdersInDocument(std::string_view text) {
    std::vector<TFoundOrder> out;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3); // saved as UTF-8 by an editor
    AddOrders(out, text, "");
    return out;
}

std::string HtmlToText(std::string_view html) {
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
            static const std::pair<const char*, const char*> kEntities[] = {
                {"&nbsp;", " "},  {"&amp;", "&"}, {"&lt;", "<"},  {"&gt;", ">"},
                {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}};
            bool done = false;
            for (const auto& [entity, text] : kEntities)
                if (html.substr(i, std::strlen(entity)) == entity) {
                    out += text;
                    i += std::strlen(entity);
                    done = true;
                    break;
                }
            if (done) continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace qv
