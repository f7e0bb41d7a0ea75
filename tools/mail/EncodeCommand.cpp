/*
 * Parses the message options, builds and validates the message, then writes its text encoding to
 * standard output; the exit status is 0 only when flushing standard output succeeds.
 */
#include "Commands.h"
#include "MessageOptions.h"

#include <cstdio>

namespace qv {

int EncodeCommand(const std::vector<std::string>& args) {
    TMessageOptions options;
    for (std::size_t i = 0; i < args.size();) {
        if (!TakeMessageOption(args, i, options)) throw Exception("Unknown option " + args[i]);
    }
    if (options.from.empty()) throw Exception("--from is required");
    TmsMessage message;
    BuildMessage(options, message);
    message.Validate();
    TMemoryStream out;
    message.EncodeToStream(out, TEncodeForm::Text);
    std::fwrite(out.Memory(), 1, static_cast<std::size_t>(out.Size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace qv
