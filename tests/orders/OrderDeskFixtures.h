// Orders for the order desk's tests: records that differ where keeping them
// could go wrong, the documents the order writer makes of them, mails that
// carry them, and the verdict of tests/orders/mailboxes.py on what comes back.
#pragma once

#include "support/Command.h"

#include "base/Streams.h"
#include "order/OrderDocument.h"
#include "order/OrderRecordJson.h"

#include <string>
#include <vector>

namespace qv::test {

inline const std::string kOrdersTool = std::string(QV_BINARY_DIR) + "/tools/orders/quorvel-orders";

inline TOrderRecord DeskRecord() {
    TOrderRecord r;
    r.First = "Ren\xe9"
              "e";
    r.Last = "M\xfcller";
    r.Company = "\xc5sa Trading";
    r.Address = "12 Rue de l'\xc9glise ";
    r.City = "Lyon";
    r.ZIP = "69001";
    r.Country = "France";
    r.Email = "renee@example.fr";
    r.Phone = "+33 4 78 00 00 00";
    r.Fax = "+33 4 78 00 00 01";
    r.Quantity = "1";
    r.PaymentType = 1;
    r.CardNumber = "4111 1111 1111 1111";
    r.Month = "09";
    r.Year = "2029";
    r.PhoneOrders = r.FaxMailOrders = r.EmailOrders = true;
    r.VendorPhone = "1-800-555-0100";
    r.VendorFax = "1-800-555-0101";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.MailAddress = "1 Long Road\r\nSpringfield, IL 62701";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    return r;
}

// Five orders: Visa, American Express for three copies of another product, a
// free one, Discover with every answer and letters outside ASCII, and a company
// name a spreadsheet would run.
inline std::vector<TOrderRecord> DeskRecords(char series = 'A') {
    std::vector<TOrderRecord> all(5, DeskRecord());
    const std::string s(3, series);
    all[0].ControlNumber = s + "-111-BBBBB";
    all[1].ControlNumber = s + "-222-DDDDD";
    all[1].PaymentType = 3;
    all[1].CardNumber = "3782 8224 6310 005";
    all[1].Quantity = "3";
    all[1].Company.clear();
    all[1].ProductName = "Tessarn Deluxe Edition for the whole family";
    all[1].Price = "  49.50";
    all[2].ControlNumber = s + "-333-FFFFF";
    all[2].Price = "0.00";
    all[2].PaymentType = 0;
    all[2].CardNumber.clear();
    all[2].Month.clear();
    all[2].Year.clear();
    all[3].ControlNumber = s + "-444-KKKKK";
    all[3].PaymentType = 4;
    all[3].CardNumber = "6011 0009 9013 9424";
    all[3].First = "\x8atefan";
    all[3].Question2 = "Platform?";
    all[3].Answer2 = "Linux, \x93of course\x94    ";
    all[3].Question3 = "Seats?";
    all[3].Answer3 = "12   ";
    all[3].Question4 = "Anything else?";
    all[3].Answer4 = "\x80 prices please   ";
    all[4].ControlNumber = s + "-555-MMMMM";
    all[4].CardNumber = "4012 8888 8888 1881";
    all[4].Company = "=HYPERLINK(\"http://example.com\";\"Open\")";
    return all;
}

// The document of an order by e-mail (21) or sent online (23).
inline std::string DocumentOf(TOrderRecord r, int method) {
    r.Method = method;
    r.ScrambledCard = ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    return OrderDocumentText(r);
}

// A mail with the document as its body (Windows-1252, 8 bit).
inline std::string MailOf(const std::string& document, const std::string& date, int n) {
    return "From: Customer " + std::to_string(n) + " <customer" + std::to_string(n) +
           "@example.com>\r\nTo: orders@kestrune.example\r\nSubject: Order\r\nDate: " + date +
           "\r\nMessage-ID: <" + std::to_string(n) +
           "@test.example>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n"
           "Content-Transfer-Encoding: 8bit\r\n\r\n" +
           document;
}

inline std::string NoiseMail(int n) {
    return "From: Reader <reader" + std::to_string(n) +
           "@example.com>\r\nSubject: A question\r\nDate: Tue, 7 May 2024 09:00:00 +0200\r\n\r\n"
           "Do you sell site licences? (" +
           std::to_string(n) + ")\r\n";
}

// Spam whose MIME structure is broken: no order, and not decodable.
inline std::string JunkMail(int n) {
    return "From: spam@example.com\r\nSubject: Win " + std::to_string(n) +
           "\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\nno boundary "
           "ever\r\n";
}

inline TCommandResult RunOrders(const std::string& args) {
    return RunCommand(kOrdersTool + " " + args, true);
}

// Writes the records' files for mailboxes.py, and its verdict on a JSON export.
class TRecordFiles {
public:
    explicit TRecordFiles(std::string folder) : folder_(std::move(folder)) {}
    void Add(const TOrderRecord& r, int method) {
        const std::string path = folder_ + r.ControlNumber + ".json";
        WriteFileBytes(path, OrderRecordToJson(r));
        args_ += " " + ShellQuote(path + ":" + std::to_string(method));
    }
    std::string Verdict(const std::string& json, bool masked) const {
        return RunCommand("/usr/bin/python3 " +
                          ShellQuote(std::string(QV_SOURCE_DIR) + "/tests/orders/mailboxes.py") + " rows " +
                          ShellQuote(json) + (masked ? " --masked" : "") + args_)
            .out;
    }

private:
    std::string folder_, args_;
};

// The card numbers' digits must show nowhere but where they are asked for.
inline bool ShowsACard(const std::string& text, const std::vector<TOrderRecord>& records) {
    for (const auto& r : records) {
        if (r.CardNumber.size() < 9) continue;
        std::string digits;
        for (const char c : r.CardNumber)
            if (c != ' ') digits += c;
        if (text.find(r.CardNumber.substr(0, 9)) != std::string::npos ||
            text.find(digits.substr(0, 8)) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace qv::test
