/*
 * Turns command-line words into TMessageOptions, and those options into a TmsMessage. Each command
 * calls TakeMessageOption in a loop, and each call consumes one option and its value. BuildMessage
 * then copies the collected options into a cleared message.
 */
#include "MessageOptions.h"

#include "base/Streams.h"
#include "mail/mstext.h"

namespace qv {

const char* const kMessageOptionsUsage =
    "  --from \"NAME <ADDR>\"   sender (required)\n"
    "  --to ADDR, --cc ADDR, --bcc ADDR   recipients, each option repeatable\n"
    "  --subject TEXT         subject line\n"
    "  --body FILE            body text\n"
    "  --attach FILE          attachment, repeatable\n"
    "  --charset us-ascii|iso-8859-1|iso-2022-jp|windows-1252|utf-8\n"
    "                         the set the text is in; by default 8-bit text is sent as\n"
    "                         UTF-8 where it reads as UTF-8, else as Windows-1252\n"
    "  --uu                   plain text with uuencoded attachments instead of MIME\n";

// Returns false without moving i when args[i] is not a message option, so a caller can try its own
// options next. Example: {"--to", "a@b"} at i=0 ends with i=2, and "--uu" at i=0 ends with i=1.
bool TakeMessageOption(const std::vector<std::string>& args, std::size_t& i, TMessageOptions& options) {
    const std::string& name = args[i];
    // Takes the word after the option as its value and leaves i on it; the final ++i then steps
    // past it.
    auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size()) throw Exception("Option " + name + " needs a value");
        return args[++i];
    };
    if (name == "--from")
        options.from = value();
    else if (name == "--to")
        options.to.push_back(value());
    else if (name == "--cc")
        options.cc.push_back(value());
    else if (name == "--bcc")
        options.bcc.push_back(value());
    else if (name == "--subject")
        options.subject = value();
    else if (name == "--body")
        options.bodyFile = value();
    else if (name == "--attach")
        options.attach.push_back(value());
    else if (name == "--uu")
        options.uu = true;
    else if (name == "--charset") {
        const std::string& cs = value();
        bool known = false;
        // Compares against each set's CharSetName without regard to case; without --charset the
        // set stays csUSASCII.
        for (const TCharSet set : {csUSASCII, csISO8859, csISO2022jp, csWindows1252, csUTF8})
            if (SameText(cs, CharSetName(set))) {
                options.charSet = set;
                known = true;
            }
        if (!known) throw Exception("Unknown character set \"" + cs + "\"");
    } else
        return false;
    ++i;
    return true;
}

void BuildMessage(const TMessageOptions& options, TmsMessage& message) {
    // Clearing first means a reused message keeps nothing from before.
    message.Clear();
    ParseAddress(options.from, message.Sender());
    // Pairs each option list with the message list it fills, so one loop handles to, cc and bcc.
    const std::pair<const std::vector<std::string>*, TmsAddressList*> lists[] = {
        {&options.to, &message.Recipients()}, {&options.cc, &message.CC()}, {&options.bcc, &message.BCC()}};
    for (const auto& [texts, list] : lists)
        for (const auto& text : *texts) {
            // Each address is parsed into its own object, and ownership of that object moves to
            // the list.
            auto address = std::make_unique<TmsMailAddress>();
            ParseAddress(text, *address);
            list->Add(std::move(address));
        }
    message.SetSubject(options.subject);
    message.SetCharSet(options.charSet);
    message.SetEncoding(options.uu ? meUU : meMIME);
    // Every byte of the file counts, a NUL as well.
    if (!options.bodyFile.empty()) SetLines(message.Body(), ReadFileBytes(options.bodyFile));
    for (const auto& file : options.attach) message.Attachments().AddFile(file);
}

} // namespace qv
