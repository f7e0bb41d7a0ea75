// The message options that `encode` and `send` share: sender, recipients,
// subject, body, attachments, character set and uuencoding.
#pragma once

#include "mail/msmsg.h"

#include <string>
#include <vector>

namespace qv {

struct TMessageOptions {
    std::string from;
    std::vector<std::string> to, cc, bcc, attach;
    std::string subject;
    std::string bodyFile;
    TCharSet charSet = csUSASCII;
    bool uu = false;
};

// Takes the option at args[i] (and its value) when it is a message option; advances i
// past what it used. Raises Exception for a bad value or a missing one.
bool TakeMessageOption(const std::vector<std::string>& args, std::size_t& i, TMessageOptions& options);
// Fills a message from the options (loads the body and the attachment files).
void BuildMessage(const TMessageOptions& options, TmsMessage& message);
// The usage lines of the message options.
extern const char* const kMessageOptionsUsage;

} // namespace qv
