/*
 * Implements the send command. It parses the message and server options, builds and validates the
 * message, then hands it to a TmsSMTP whose event callbacks report through a TProgressPrinter. The
 * lambdas capture the printer, the server name and the SMTP object by reference; all of them live
 * in SendCommand's scope until it returns. With --quiet nothing is printed except refused
 * recipients, which go to standard error.
 */
#include "Commands.h"
#include "MessageOptions.h"

#include "mail/mssmtp.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

// Progress on a terminal redraws one line; elsewhere it prints a line every ten percent.
class TProgressPrinter {
public:
    // Whether standard output is a terminal is fixed once, when the printer is made.
    explicit TProgressPrinter(bool quiet) : quiet_(quiet), tty_(::isatty(STDOUT_FILENO) == 1) {}

    void Step(const char* text) {
        if (quiet_) return;
        std::printf("%s\n", text);
        std::fflush(stdout);
    }
    void Progress(int perc, std::int64_t transferred) {
        if (quiet_) return;
        // Zero percent with zero bytes starts a new transfer. On a terminal it ends a progress
        // line already drawn, and last_ returns to -1.
        if (perc == 0 && transferred == 0) {
            if (tty_ && last_ >= 0) std::printf("\n");
            last_ = -1;
        } else if (tty_ && perc != last_) {
            std::printf("\rsending: %3d%% (%lld bytes)", perc, static_cast<long long>(transferred));
            last_ = perc;
        } else if (!tty_ && perc / 10 != last_ / 10) {
            std::printf("sending: %3d%% (%lld bytes)\n", perc, static_cast<long long>(transferred));
            last_ = perc;
        }
        std::fflush(stdout);
    }

private:
    bool quiet_, tty_;
    int last_ = -1;
};

} // namespace

const char* const kSendUsage =
    "  --server HOST[:PORT]   SMTP server (required); port 25 unless given; [IPv6]:PORT\n"
    "  --timeout S            seconds each wait may take (default 60)\n"
    "  --ca-file FILE         certificate authorities (PEM) to verify the server by, in place\n"
    "                         of the system's (STARTTLS is used whenever the server offers it)\n"
    "  --require-tls          refuse to send unless the server offers STARTTLS\n"
    "  --quiet                print nothing on success\n";

int SendCommand(const std::vector<std::string>& args) {
    TMessageOptions options;
    std::string server, caFile;
    int timeout = 60;
    bool quiet = false, requireTls = false;
    // TakeMessageOption advances i itself; the flags here move one word and the valued options
    // two.
    for (std::size_t i = 0; i < args.size();) {
        if (TakeMessageOption(args, i, options)) continue;
        const std::string& name = args[i];
        if (name == "--quiet" || name == "--require-tls") {
            (name == "--quiet" ? quiet : requireTls) = true;
            ++i;
            continue;
        }
        if (name != "--server" && name != "--timeout" && name != "--ca-file")
            throw Exception("Unknown option " + name);
        if (i + 1 >= args.size()) throw Exception("Option " + name + " needs a value");
        const std::string& value = args[i + 1];
        if (name == "--server") {
            server = value;
        } else if (name == "--ca-file") {
            caFile = value;
        } else {
            char* end = nullptr;
            // Base 10 and the check that strtol stopped at the end reject "60s" and ""; the range
            // is 1 to 86400 seconds.
            const long seconds = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || seconds < 1 || seconds > 86400)
                throw Exception("--timeout needs a number of seconds from 1 to 86400");
            timeout = static_cast<int>(seconds);
        }
        i += 2;
    }
    if (server.empty()) throw Exception("--server is required");
    if (options.from.empty()) throw Exception("--from is required");

    TmsMessage message;
    BuildMessage(options, message);
    message.Validate(); // a message that cannot go is refused before connecting
    TProgressPrinter printer(quiet);
    TmsSMTP smtp;
    smtp.Server = server;
    smtp.SetTimeOut(timeout);
    smtp.CAFile = caFile;
    smtp.RequireTLS = requireTls;
    smtp.MailMessage = &message;
    smtp.OnOpen = [&](TagSocket*) { printer.Step(("connecting to " + server).c_str()); };
    smtp.OnPrepare = [&](TagSocket*) { printer.Step("encoding the message"); };
    // Reports at envelope time whether STARTTLS took effect.
    smtp.OnSending = [&](TagSocket*) {
        printer.Step(smtp.TLSActive() ? "sending the envelope (encrypted)"
                                      : "sending the envelope (not encrypted)");
    };
    smtp.OnProgress = [&](TagSocket*, int perc, std::int64_t transferred) {
        printer.Progress(perc, transferred);
    };
    // Refusals go to standard error even with --quiet; the bool argument is left as it is.
    smtp.OnAddressRejected = [&](TagSocket*, const std::string& address, const std::string& reply, bool&) {
        std::fprintf(stderr, "quorvel-mail: recipient <%s> refused: %s\n", address.c_str(), reply.c_str());
    };
    smtp.OnMailSent = [&](TagSocket*) { printer.Step("message accepted by the server"); };
    smtp.SetWinsockLoaded(true);
    smtp.Send();
    return 0;
}

} // namespace qv
