// quorvel-order: the order document and its printout from an order record, and
// the online order sent from one, for publishers checking what their customers
// will send and that their mail server takes it.
#include "Commands.h"

#include "base/Secrets.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Printed only for --help or -h as the first word; errors point to it instead of printing it.
constexpr const char* kUsage =
    "usage:\n"
    "  quorvel-order render --record RECORD.json --method 20|21|22|23 --out ORDER.txt [--pdf PRINTOUT.pdf]\n"
    "      writes the order document a customer's order gives (20 fax, 21 e-mail later, 22 postal mail,\n"
    "      23 online) and, with --pdf, its printout with the bar codes, as a PDF file.\n"
    "      RECORD.json is one JSON object (UTF-8) with every field of the order record by name:\n"
    "        text: First Last Company Address City State ZIP Country Email Phone Fax CardNumber\n"
    "              Month Year Quantity VendorPhone VendorFax OrderEmail ContactEmail MailAddress\n"
    "              CompanyName ProductName Price ControlNumber Question1..Question4 Answer1..Answer4\n"
    "        true/false: PhoneOrders FaxMailOrders EmailOrders\n"
    "        whole number: PaymentType (0 none, 1 Visa, 2 MasterCard, 3 American Express, 4 Discover, 5 "
    "Check)\n"
    "      ScrambledCard is computed from ControlNumber and CardNumber.\n"
    "  quorvel-order send --record RECORD.json --server HOST[:PORT] [--timeout S] [--ca-file FILE]\n"
    "      sends the record's online order (as 23 renders it) as the program does, without dialling:\n"
    "      to OrderEmail named CompanyName, from Email named First and Last, subject \"Order\".\n"
    "      The server's port is 25 unless given ([IPv6]:PORT for an IPv6 address). STARTTLS is used\n"
    "      whenever the server offers it, the certificate verified against the system's certificate\n"
    "      authorities or those in FILE (PEM); an order paid by card is sent only that way.\n"
    "      --timeout: seconds each wait for the server may take (default 60, and 600 for the server\n"
    "      to take the message).\n"
    "  quorvel-order --help\n";

} // namespace

// Runs the subcommand named by the first word and turns any std::exception into one line on
// standard error with status 1.
int main(int argc, char** argv) {
    qv::KeepOutOfCoreDumps(); // records hold card numbers
    // args drops the program name, and rest below also drops the command word; render gets the
    // untouched argc and argv for the toolkit.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    try {
        // No command is an error with status 1, unlike --help, which returns 0.
        if (args.empty()) throw std::runtime_error("no command given (see --help)");
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        // Returns the subcommand's own status; both commands return 0 when they finish.
        if (args[0] == "render") return qv::RenderCommand(rest, argc, argv);
        if (args[0] == "send") return qv::SendCommand(rest);
        throw std::runtime_error("unknown command \"" + args[0] + "\" (see --help)");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-order: %s\n", e.what());
        return 1;
    }
}
