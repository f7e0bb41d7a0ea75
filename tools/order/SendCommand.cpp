/*
 * Implements send for an order record. It checks the options, gives the mailer the timeout and
 * certificate file, reads the record and replaces its method. The record's document is written to
 * a temporary file, and TOrderSender sends the online order built from it. Status lines print as
 * they come, and the last line says whether the envelope went encrypted.
 */
#include "Commands.h"
#include "RecordFile.h"

#include "base/Cp1252.h"
#include "base/Exception.h"
#include "base/Seams.h"
#include "base/TempFiles.h"
#include "order/OrderDocument.h"
#include "order/OrderSend.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace qv {

namespace {

// Same rules as render's: each option once with a non-empty value, and --record and --server are
// required.
std::map<std::string, std::string> Options(const std::vector<std::string>& args) {
    static const char* const kKnown[] = {"--record", "--server", "--timeout", "--ca-file"};
    std::map<std::string, std::string> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool known = false;
        for (const char* k : kKnown) known = known || a == k;
        if (!known) throw std::runtime_error("send: unknown argument \"" + a + "\" (see --help)");
        if (i + 1 >= args.size()) throw std::runtime_error("send: " + a + " needs a value");
        if (!options.emplace(a, args[++i]).second) throw std::runtime_error("send: " + a + " given twice");
    }
    for (const char* required : {"--record", "--server"})
        if (!options.count(required))
            throw std::runtime_error(std::string("send: ") + required + " is missing");
    for (const auto& [name, value] : options)
        if (value.empty()) throw std::runtime_error("send: " + name + " is empty");
    return options;
}

int Seconds(const std::string& text) {
    char* end = nullptr;
    const long seconds = std::strtol(text.c_str(), &end, 10);
    // Options has already refused an empty value; a trailing character, as in "60s", or a value
    // outside 1 to 86400 is refused here.
    if (*end != '\0' || seconds < 1 || seconds > 86400)
        throw std::runtime_error("send: --timeout needs a number of seconds from 1 to 86400, not \"" + text +
                                 "\"");
    return static_cast<int>(seconds);
}

// The order's document lives only as long as its send, in the run's private folder.
class TOrderFile {
public:
    // The file is made in RunFolder under the prefix "u" and filled at once. The destructor
    // deletes it on every exit from SendCommand, including a throw from SendOrder. Copying is
    // disabled so only one object deletes it.
    explicit TOrderFile(const std::string& document) : path_(CreateUniqueFile(RunFolder(), "u")) {
        SaveOrderDocument(path_, document);
    }
    ~TOrderFile() { DeleteFileQuietly(path_); }
    TOrderFile(const TOrderFile&) = delete;
    TOrderFile& operator=(const TOrderFile&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace

int SendCommand(const std::vector<std::string>& args) {
    const auto options = Options(args);
    TOrderSender sender;
    if (const auto t = options.find("--timeout"); t != options.end())
        sender.Mailer.SetTimeOut(Seconds(t->second));
    if (const auto ca = options.find("--ca-file"); ca != options.end()) {
        // Said now rather than only once a server offers encryption.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(ca->second, ec))
            throw std::runtime_error("send: --ca-file \"" + ca->second + "\" is not a readable file");
        sender.Mailer.CAFile = ca->second;
    }
    TOrderRecord record = ReadRecordFile(options.at("--record"));
    // The record's method is replaced, whatever the file held.
    record.Method = mrEmailNow;
    const TOrderFile file(OrderDocumentText(record));
    const TOnlineOrder order = OnlineOrderOf(record, file.Path(), options.at("--server"));

    sender.SetStatus = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
    bool encrypted = false;
    // Records whether TLS is active when the envelope starts, for the final line.
    sender.Mailer.OnSending = [&](TagSocket*) { encrypted = sender.Mailer.TLSActive(); };
    sender.SendOrder(order, nullptr);
    std::printf("Order sent to %s %s\n", Cp1252ToUtf8(record.OrderEmail).c_str(),
                encrypted ? "over an encrypted connection" : "without encryption");
    return 0;
}

} // namespace qv
