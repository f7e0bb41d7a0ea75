#include "MessageOptions.h"

namespace qv {

const char* const kMessageOptionsUsage =
    "  --from \"NAME <ADDR>\"   sender (required)\n"
    "  --to ADDR, --cc ADDR, --bcc ADDR   recipients, each option repeatable\n"
    "  --subject TEXT         subject line\n"
    "  --body FILE            body text\n"
    "  --attach FILE          attachment, repeatable\n"
    "  --charset us-ascii|iso-8859-1|iso-2022-jp\n"
    "  --uu                   plain text with uuencoded attachments instead of MIME\n";

bool TakeMessageOption(const std::vector<std::string>& args, std::size_t& i, TMessageOptions& options) {
    const std::string& name = args[i];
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
        if (SameText(cs, "us-ascii"))
            options.charSet = csUSASCII;
        else if (SameText(cs, "iso-8859-1"))
            options.charSet = csISO8859;
        else if (SameText(cs, "iso-2022-jp"))
            options.charSet = csISO2022jp;
        else
            throw Exception("Unknown character set \"" + cs + "\"");
    } else
        return false;
    ++i;
    return true;
}

void BuildMessage(const TMessageOptions& options, TmsMessage& message) {
    message.Clear();
    ParseAddress(options.from, message.Sender());
    const std::pair<const std::vector<std::string>*, TmsAddressList*> lists[] = {
        {&options.to, &message.Recipients()}, {&options.cc, &message.CC()}, {&options.bcc, &message.BCC()}};
    for (const auto& [texts, list] : lists)
        for (const auto& text : *texts) {
            auto address = std::make_unique<TmsMailAddress>();
            ParseAddress(text, *address);
            list->Add(std::move(address));
        }
    message.SetSubject(options.subject);
    message.SetCharSet(options.charSet);
    message.SetEncoding(options.uu ? meUU : meMIME);
    if (!options.bodyFile.empty()) message.Body().LoadFromFile(options.bodyFile);
    for (const auto& file : options.attach) message.Attachments().AddFile(file);
}

} // namespace qv
