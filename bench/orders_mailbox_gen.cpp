// Writes a publisher's order mailbox for the benchmark: COUNT messages, six in
// ten an order pasted as the body, one an order attached (base64), one a reply
// quoting an earlier order, two unrelated. Documents come from the order writer.
// "sparse" makes it one order in ten, one reply quoting one, eight unrelated.
//   orders_mailbox_gen mbox FILE COUNT [sparse] | maildir FOLDER COUNT [sparse]
#include "mail/msmime.h"
#include "order/ControlNumber.h"
#include "order/OrderDocument.h"

#include <cstdio>
#include <deque>
#include <filesystem>
#include <random>
#include <string>

namespace {

// One fixed-seed generator for Digits and Card, so the values drawn from it repeat from run to run
// as long as the calls stay in the same order.
std::mt19937 rng(7);

std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// A Visa number that passes the Luhn check.
std::string Card() {
    // 15 digits beginning with 4; the loop below computes the check digit that follows them.
    std::string d = "4" + Digits(14);
    int sum = 0;
    // Counting from the right, digits at positions 0, 2, 4 and so on are doubled, because the
    // check digit will push them to odd positions. A double over 9 loses 9, so 7 gives 14 and then
    // 5.
    for (std::size_t i = 0; i < d.size(); ++i) {
        int v = d[d.size() - 1 - i] - '0';
        if (i % 2 == 0) v = v * 2 > 9 ? v * 2 - 9 : v * 2;
        sum += v;
    }
    // The check digit brings the sum to a multiple of 10: a sum of 63 gives (10 - 3) % 10 = 7, and
    // 70 gives 0.
    d += static_cast<char>('0' + (10 - sum % 10) % 10);
    return qv::GroupCardNumber(d);
}

std::string Document(int n) {
    // The literals are split after each hex escape so it does not swallow the next letter; "\xe9e"
    // would be read as a single escape.
    static const char* const kFirst[] = {"Ren\xe9"
                                         "e",
                                         "Hans",
                                         "\x8atefan",
                                         "Ada",
                                         "Bj\xf6rn",
                                         "Mar\xed"
                                         "a"};
    qv::TOrderRecord r;
    // These fields vary with n: method by parity, quantity 1 to 3, one of the six first names, and
    // a company only when n is a multiple of 4.
    r.Method = n % 2 ? 21 : 23;
    r.Quantity = std::to_string(1 + n % 3);
    r.PaymentType = 1;
    r.First = kFirst[n % 6];
    r.Last = "Customer" + std::to_string(n);
    r.Company = n % 4 ? "" : "Trading Co " + std::to_string(n);
    r.Address = std::to_string(n % 200) + " Long Road ";
    r.City = "Springfield";
    r.State = "IL";
    r.ZIP = Digits(5);
    r.Country = "United States";
    r.Email = "customer" + std::to_string(n) + "@example.com";
    r.Phone = "555-" + Digits(4);
    r.CardNumber = Card();
    // Gives only months 01 to 09.
    r.Month = "0" + std::to_string(1 + n % 9);
    r.Year = "2029";
    r.OrderEmail = "orders@kestrune.example";
    r.ContactEmail = "help@kestrune.example";
    r.VendorPhone = "1-800-555-0100";
    r.CompanyName = "Kestrune Software";
    r.ProductName = "Tessarn";
    r.Price = "  19.95";
    r.ControlNumber = qv::NewControlNumber();
    r.Question1 = "How did you hear of us?";
    r.Answer1 = "A friend   ";
    // Must follow the ControlNumber assignment, because the scrambling uses it.
    r.ScrambledCard = qv::ScrambleCardNumber(r.ControlNumber, r.CardNumber);
    // Carriage returns are removed so the document uses bare line feeds, like the headers from
    // Head.
    std::string text = qv::OrderDocumentText(r), lf;
    for (const char c : text)
        if (c != '\r') lf += c;
    return lf;
}

std::string Head(int n, const std::string& from, const std::string& subject) {
    // The minute runs from 10 to 59 with n % 50, and the Message-ID differs for every n.
    return "From: " + from + "\nTo: Orders <orders@kestrune.example>\nSubject: " + subject +
           "\nDate: Tue, 7 May 2024 10:" + std::to_string(10 + n % 50) + ":05 +0200\nMessage-ID: <" +
           std::to_string(n) + "@gen.example>\nMIME-Version: 1.0\n";
}

std::string Message(int n, std::deque<std::string>& recent, bool sparse) {
    const std::string from =
        "Customer " + std::to_string(n) + " <customer" + std::to_string(n) + "@example.com>";
    // n % 10 chooses the kind: 0 to 5 a pasted order, 6 an attached order, 7 a reply, 8 and 9
    // unrelated mail. In sparse mode only 0 and 7 keep their kind; all others become 8.
    int kind = n % 10;
    if (sparse && kind != 0 && kind != 7) kind = 8;
    switch (kind) {
    case 6: {
        const std::string doc = Document(n);
        std::string m = Head(n, from, "My order") + "Content-Type: multipart/mixed; boundary=\"b" +
                        std::to_string(n) + "\"\n\n--b" + std::to_string(n) +
                        "\nContent-Type: text/plain\n\nPlease find my order attached.\n\n--b" +
                        std::to_string(n) +
                        "\nContent-Type: text/plain; name=\"order.txt\"\nContent-Transfer-Encoding: base64\n"
                        "Content-Disposition: attachment; filename=\"order.txt\"\n\n";
        // Each 57-byte piece encodes to one 76-character base64 line.
        for (std::size_t i = 0; i < doc.size(); i += 57) m += qv::Base64EncodeLine(doc.substr(i, 57)) + "\n";
        return m + "--b" + std::to_string(n) + "--\n";
    }
    case 7: {
        std::string quoted;
        // Quotes the oldest of the remembered orders, or a new document when none is remembered
        // yet.
        const std::string& doc = recent.empty() ? Document(n) : recent.front();
        std::size_t start = 0;
        // Prefixes each line with "> ". A last line with no newline still ends with one, because
        // substr to npos takes the rest of the text.
        while (start < doc.size()) {
            const auto end = doc.find('\n', start);
            quoted += "> " + doc.substr(start, end - start) + "\n";
            start = end == std::string::npos ? doc.size() : end + 1;
        }
        return Head(n, "Orders <orders@kestrune.example>", "Re: Order") +
               "Content-Type: text/plain; charset=windows-1252\n\nThank you, your order is on its way.\n\n" +
               quoted;
    }
    case 8:
    case 9:
        return Head(n, from, "A question") +
               "Content-Type: text/plain\n\nHello,\nDo you sell site licences?\nFrom the reader " +
               std::to_string(n) + "\n";
    default: {
        std::string doc = Document(n);
        // Only pasted orders are remembered, at most the 8 most recent, so replies quote one of
        // those.
        recent.push_back(doc);
        if (recent.size() > 8) recent.pop_front();
        return Head(n, from, "Order") +
               "Content-Type: text/plain; charset=windows-1252\n"
               "Content-Transfer-Encoding: 8bit\n\n" +
               doc;
    }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Accepts exactly three arguments, or four when the fourth is "sparse".
    if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "sparse")) {
        std::fprintf(stderr,
                     "usage: orders_mailbox_gen mbox FILE COUNT [sparse] | maildir FOLDER COUNT [sparse]\n");
        return 2;
    }
    const std::string kind = argv[1], path = argv[2];
    const int count = std::stoi(argv[3]);
    const bool sparse = argc == 5;
    std::deque<std::string> recent;
    if (kind == "mbox") {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 1;
        for (int n = 0; n < count; ++n) {
            std::string m = Message(n, recent, sparse);
            // Inserts ">" before any line starting "From " inside a message, so it is not read as
            // a new separator. Adding 2 moves past the inserted character to the F, so the search
            // goes on after it.
            for (std::size_t at = 0; (at = m.find("\nFrom ", at)) != std::string::npos; at += 2)
                m.insert(at + 1, ">");
            // Each message gets a separator line before it and a blank line after it.
            m = "From gen@example.com Tue May  7 10:22:05 2024\n" + m + "\n";
            std::fwrite(m.data(), 1, m.size(), f);
        }
        return std::fclose(f) == 0 ? 0 : 1;
    }
    // Creates the new, cur and tmp folders of a maildir; every message is written to new as N.gen.
    for (const char* sub : {"new", "cur", "tmp"}) std::filesystem::create_directories(path + "/" + sub);
    for (int n = 0; n < count; ++n) {
        const std::string m = Message(n, recent, sparse);
        std::FILE* f = std::fopen((path + "/new/" + std::to_string(n) + ".gen").c_str(), "wb");
        if (!f) return 1;
        std::fwrite(m.data(), 1, m.size(), f);
        std::fclose(f);
    }
    return 0;
}
