/*
 * Builds the order document for a record and writes it to disk. OrderDocumentText puts the lines
 * together through Line, OrderLine and the payment helpers, and for the two e-mail methods appends
 * WriteTagBlock, whose values Tag turns into hex through HexForm. SaveOrderDocument follows links
 * to the chosen file. It writes pipes and devices in place once their owner and rights pass. It
 * writes anything else into a fresh file in the target's folder, which it syncs and renames over
 * the target. WriteOrderDocumentFile wraps the save for the screens, turning any raised Exception
 * into an error box and false.
 */
#include "order/OrderDocument.h"

#include "base/Exception.h"
#include "base/Seams.h"
#include "base/TempFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qv {

namespace {

// Every line, including the last, ends in CR LF; called with no text it adds an empty line.
void Line(std::string& out, std::string_view text = {}) {
    out += text;
    out += "\r\n";
}

// Drops leading blanks, so "  9.95" gives "9.95"; an empty or all-blank price gives an empty text.
std::string PriceText(const TOrderRecord& r) {
    const auto first = r.Price.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : r.Price.substr(first);
}

std::string OrderLine(const TOrderRecord& r) {
    const int quantity = OrderQuantity(r);
    std::string line = "I wish to order ";
    if (quantity > 1) line += r.Quantity + " copies of ";
    line += r.ProductName;
    if (IsFreeOrder(r))
        line += " for free.";
    else
        line += " for just $" + PriceText(r) + (quantity > 1 ? " each." : ".");
    return line;
}

// The prefix of the card line on paper orders, using the payment numbering of TOrderEntries; a
// check (5) or none (0) gets no prefix.
const char* CardWord(int paymentType) {
    switch (paymentType) {
    case 1:
        return "VISA: ";
    case 2:
        return "MASTERCARD: ";
    case 3:
        return "AMEX: ";
    case 4:
        return "DISCOVER: ";
    default:
        return "";
    }
}

bool IsCardPayment(int paymentType) {
    return paymentType >= 1 && paymentType <= 4;
}

// The CTYP tag's value: the same words as CardWord without the colon and blank.
const char* CardType(int paymentType) {
    switch (paymentType) {
    case 1:
        return "VISA";
    case 2:
        return "MASTERCARD";
    case 3:
        return "AMEX";
    case 4:
        return "DISCOVER";
    default:
        return "";
    }
}

// A tag line is the name in brackets followed at once by the value in hex: tag NAMF with value
// "Al" gives "[NAMF]416C"; an empty value leaves the brackets alone.
void Tag(std::string& out, std::string_view tag, std::string_view value = {}) {
    Line(out, "[" + std::string(tag) + "]" + HexForm(value));
}

} // namespace

// The cast to unsigned char keeps bytes above 127 from shifting as negative numbers, so a
// Windows-1252 byte 0xE9 yields "E9"; the high four bits come first.
std::string HexForm(std::string_view value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 2);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The tags always come in this order. EMNW appears only for the e-mail-now method. OEM1 needs an
// answer, while OEM2 to OEM4 follow their question's presence, so an empty answer to a set
// question still gets its bare tag.
void WriteTagBlock(std::string& out, const TOrderRecord& r, bool free) {
    Line(out, " - - - - Please Do Not Change Anything Below This Line - - - - ");
    Tag(out, "KSOF");
    if (r.Method == mrEmailNow) Tag(out, "EMNW");
    Tag(out, "PLAT", "WIN95");
    Tag(out, "VERS", "410");
    Tag(out, "NAMF", r.First);
    Tag(out, "NAML", r.Last);
    Tag(out, "COMP", r.Company);
    Tag(out, "ADD1", r.Address);
    Tag(out, "CIT3", r.City);
    Tag(out, "STAT", r.State);
    Tag(out, "ZIP3", r.ZIP);
    Tag(out, "COUN", r.Country);
    Tag(out, "EML1", r.Email);
    Tag(out, "PHN1", r.Phone);
    Tag(out, "FAX1", r.Fax);
    Tag(out, "QTY1", r.Quantity);
    Tag(out, "KSNO", r.ControlNumber);
    if (!r.Answer1.empty()) Tag(out, "OEM1", r.Answer1);
    if (!r.Question2.empty()) Tag(out, "OEM2", r.Answer2);
    if (!r.Question3.empty()) Tag(out, "OEM3", r.Answer3);
    if (!r.Question4.empty()) Tag(out, "OEM4", r.Answer4);
    // A free order closes with CCLR and carries no card type, number or expiry.
    if (free) {
        Tag(out, "CCLR");
        return;
    }
    Tag(out, "CTYP", CardType(r.PaymentType));
    Tag(out, "CCN4", r.ScrambledCard);
    Tag(out, "CEX4", r.Month + "/" + r.Year);
}

// Section order: a blank line, the addressing for the method, the e-mail notes, the phone line, a
// dashed separator, the fax header, the order line, the customer's details, payment and control
// number for paper methods, the questions answered, and the tag block for e-mail.
std::string OrderDocumentText(const TOrderRecord& r) {
    const int m = r.Method;
    const bool free = IsFreeOrder(r);
    const bool byEmail = m == mrSaveEmail || m == mrEmailNow;
    const bool onPaper = m == mrFax || m == mrMail;
    std::string out;
    Line(out);
    if (m == mrFax) {
        Line(out, "Fax this order to: " + r.VendorFax);
    } else if (m == mrMail) {
        // A free order comes without payment, and a card pays without a check.
        const bool check = !free && !IsCardPayment(r.PaymentType);
        Line(out);
        Line(out, free ? "Mail this order to: " : "Mail this order along with payment to: ");
        Line(out, r.CompanyName);
        Line(out, r.MailAddress);
        Line(out);
        // Only a paid mail order without a card (a check, or no payment chosen) gets the payee
        // line.
        if (check) {
            Line(out, "Make check payable to " + r.CompanyName + ".");
            Line(out);
        }
    } else if (byEmail) {
        Line(out, "Email this order to =====> " + r.OrderEmail);
    }
    if (byEmail) {
        Line(out, "IMPORTANT: Do not paste more than one order into an email.");
        Line(out, "You must use a separate email for each product ordered.");
        Line(out, "Please address any questions or comments to " + r.ContactEmail);
    }
    // The phone line goes with any method whenever phone orders are on.
    if (r.PhoneOrders) Line(out, "Or call us at: " + r.VendorPhone);
    if (m == mrFax) Line(out, "Or mail this order to the address below.");
    Line(out);
    Line(out, "-  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -  -");
    Line(out);
    if (m == mrFax) {
        Line(out, "A Fax from: " + r.First + " " + r.Last);
        Line(out, "To: " + r.CompanyName);
        Line(out, r.MailAddress);
    }
    Line(out, OrderLine(r));
    Line(out);
    Line(out, r.First + " " + r.Last);
    if (!r.Company.empty()) Line(out, r.Company);
    Line(out, r.Address);
    Line(out, r.City + ", " + r.State + " " + r.ZIP + " " + r.Country);
    Line(out, r.Email);
    Line(out, r.Phone + " (Voice)");
    if (!r.Fax.empty()) Line(out, r.Fax + " (Fax)");
    // Only paid fax or mail orders state payment; type 5 writes the check sentence, every other
    // type writes prefix, number, " X " and month/year, so type 0 gives a line without a card
    // word.
    if (!free && onPaper) {
        if (r.PaymentType == 5)
            Line(out, "My check is enclosed.");
        else
            Line(out, CardWord(r.PaymentType) + r.CardNumber + " X " + r.Month + "/" + r.Year);
    }
    if (onPaper) {
        Line(out);
        Line(out, "My control number is: " + r.ControlNumber);
        Line(out);
    }
    const std::string* questions[] = {&r.Question1, &r.Question2, &r.Question3, &r.Question4};
    const std::string* answers[] = {&r.Answer1, &r.Answer2, &r.Answer3, &r.Answer4};
    // Question 1 is printed whenever it has an answer, even with empty question text; questions 2
    // to 4 also need their question text. Each answer is indented five blanks and followed by an
    // empty line.
    for (int k = 0; k < 4; ++k) {
        if (answers[k]->empty() || (k > 0 && questions[k]->empty())) continue;
        Line(out, *questions[k]);
        Line(out, "     " + *answers[k]);
        Line(out);
    }
    Line(out);
    if (byEmail) WriteTagBlock(out, r, free);
    return out;
}

namespace {

// Writes the whole text; the error number of a write that stopped short, else 0.
int WriteAll(int fd, std::string_view text) {
    // Loops because write may take only part of the text; an interrupted call is retried, and a
    // call that writes nothing without an error is reported as ENOSPC.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 ? errno : ENOSPC;
    }
    return 0;
}

// A pipe or a device chosen as the file is written into as it is. Not blocking on
// open: a pipe that nobody reads is refused rather than waited on for ever.
void WriteIntoSpecialFile(const std::string& fileName, std::string_view document) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(errno));
    // The order may hold a card: never into a pipe or device another user planted or may
    // read (the null device aside).
    struct stat st {};
    // The character device with numbers 1 and 3 is the null device, which is let through whoever
    // owns it.
    const bool null = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3);
    // Anything else must belong to the running user and give neither group nor others read access
    // (the 0044 bits).
    if (!null && (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0044) != 0)) {
        ::close(fd);
        throw EFCreateError("Cannot create file \"" + fileName +
                            "\". It belongs to another user, or others may read it.");
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    int err = WriteAll(fd, document);
    // A close error is reported only when the write itself went through, so the first failure's
    // reason is the one shown.
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw EWriteError("Cannot write file \"" + fileName + "\". " + SysErrorMessage(err));
}

} // namespace

// At most 40 hops, so a loop of links ends; a relative link is resolved against the folder holding
// the link, so /a/l naming "x" leads to /a/x. A link that cannot be read stops the walk at the
// last path reached.
std::string FollowLinks(const std::string& path) {
    std::filesystem::path at = path;
    std::error_code ec;
    for (int depth = 0; depth < 40 && std::filesystem::is_symlink(at, ec); ++depth) {
        const std::filesystem::path to = std::filesystem::read_symlink(at, ec);
        if (ec) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return at.string();
}

void SaveOrderDocument(const std::string& fileName, std::string_view document) {
    // A link is followed to the file it names, which is the file the customer chose.
    const std::string target = FollowLinks(fileName);
    struct stat st {};
    // When stat fails, as for a file not made yet, the new-file route below is taken.
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(EISDIR));
        if (!S_ISREG(st.st_mode)) return WriteIntoSpecialFile(fileName, document);
    }
    // The order holds card data: it goes into a new file of the owner's alone that then
    // takes the old one's place, never into an existing file with its rights. A write
    // that fails leaves the old file as it was.
    std::string folder = std::filesystem::path(target).parent_path().string();
    // A bare file name has no parent folder, so the temporary file goes into the current one.
    if (folder.empty()) folder = ".";
    TSignalGuard guard;
    int fd = -1;
    std::string temp;
    try {
        temp = CreateUniqueFile(folder, ".order-", ".tmp", &guard, &fd);
    } catch (const EFCreateError&) {
        const int error = errno;
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + SysErrorMessage(error));
    }
    int err = WriteAll(fd, document);
    // Syncing before the rename means the new content is on disk before it takes the target's
    // name; each later step runs only while no error is recorded.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    // Renaming onto the followed target replaces the file the link names and leaves the link
    // itself in place.
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        // On any failure the temporary file is removed and the target keeps its old content.
        DeleteFileQuietly(temp);
        throw EWriteError("Cannot write file \"" + fileName + "\". " + SysErrorMessage(err));
    }
}

bool WriteOrderDocumentFile(const std::string& fileName, std::string_view document) {
    try {
        SaveOrderDocument(fileName, document);
        return true;
    } catch (const Exception&) {
        ShowBox("Cannot save order form file", "", 2);
        return false;
    }
}

} // namespace qv
