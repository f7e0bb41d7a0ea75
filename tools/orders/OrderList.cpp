/*
 * Collects the orders found in mails into rows kept in an unnamed temporary file rather than in
 * memory, then writes them out as CSV, JSON or an aligned text table. Add writes each new order to
 * the file and notes its offset under its control number in a hash table. A later copy of the same
 * number is not written again: its sources, problems and earlier mail date wait in a map keyed by
 * the first row's offset. The first ForEachRow sorts the file by date and control number once,
 * folding those waiting copies in. It then reads the rows straight through to the writers, which
 * take any callable that yields rows.
 */
#include "OrderList.h"

#include "Text.h"

#include "base/Cp1252.h"
#include "base/Exception.h"
#include "base/TempFiles.h"
#include "order/ControlNumber.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace qv {

// The writers pair kColumnNames[i] with row.Text[i], so these names must stay in the order of the
// column indices. SpilledParts and SortRows also rely on ControlNumber and MailDate being the
// first two.
const std::array<const char*, kTextColumns> kColumnNames = {
    "ControlNumber", "MailDate", "MailFrom", "ProductName", "Price",      "Quantity", "First",
    "Last",          "Company",  "Address",  "City",        "State",      "ZIP",      "Country",
    "Email",         "Phone",    "Fax",      "CardType",    "CardNumber", "Month",    "Year",
    "Answer1",       "Answer2",  "Answer3",  "Answer4"};

namespace {

// One name for each of the seven digests Add builds, in the same order. Index 6, product or price,
// is compared only when both copies name a product.
constexpr std::array<const char*, 7> kPartNames = {
    "name", "address", "e-mail address, phone or fax", "quantity", "card", "answers", "product or price"};

// A 32-bit FNV-1a over the fields, with 0x1F mixed in after each field. Because of that separator,
// ("ab", "c") and ("a", "bc") give different digests.
std::uint32_t Digest(std::initializer_list<const std::string*> fields) {
    std::uint32_t h = 2166136261u;
    for (const std::string* f : fields) {
        for (const char c : *f) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
        h = (h ^ 0x1Fu) * 16777619u;
    }
    return h;
}

// The control number as a key: eleven characters of 36 values fit 57 bits.
std::uint64_t ControlKey(std::string_view control) {
    std::uint64_t key = 0;
    for (const char c : control) {
        if (c == '-') continue;
        key = key * 36 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return key;
}

std::string Location(const std::string& source, const std::string& where, int line) {
    std::string out = source;
    if (!where.empty()) out += ", " + where;
    if (line > 0) out += ", line " + std::to_string(line);
    return out;
}

// The message reads errno, so this must be called right after the call that failed, before
// anything else can change errno.
[[noreturn]] void SpillFailed() {
    throw Exception("cannot keep the rows in a temporary file: " + SysErrorMessage(errno));
}

// If O_TMPFILE is refused, a named unique file is made, opened and unlinked at once. It then
// vanishes when closed, and the unlink happens even if the open failed.
std::FILE* OpenSpill() {
    const std::string folder = TempFolder();
    // Unnamed, so nothing is left behind and nobody else can open it.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        const std::string path = CreateUniqueFile(folder, "qvorders");
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ::unlink(path.c_str());
        if (fd < 0) SpillFailed();
    }
    std::FILE* f = ::fdopen(fd, "w+b");
    if (!f) {
        ::close(fd);
        SpillFailed();
    }
    return f;
}

// Counts are written in the machine's own byte order; only GetCount in the same process reads them
// back.
void PutCount(std::FILE* f, std::uint32_t n) {
    if (std::fwrite(&n, sizeof n, 1, f) != 1) SpillFailed();
}

std::uint32_t GetCount(std::FILE* f) {
    std::uint32_t n = 0;
    if (std::fread(&n, sizeof n, 1, f) != 1) SpillFailed();
    return n;
}

// Each string is stored as its byte count followed by its bytes, with no terminator.
void PutString(std::FILE* f, std::string_view s) {
    PutCount(f, static_cast<std::uint32_t>(s.size()));
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f) != s.size()) SpillFailed();
}

std::string GetString(std::FILE* f) {
    std::string s(GetCount(f), '\0');
    if (!s.empty() && std::fread(s.data(), 1, s.size(), f) != s.size()) SpillFailed();
    return s;
}

// A list is stored as its element count, then each string as PutString writes it.
void PutStrings(std::FILE* f, const std::vector<std::string>& list) {
    PutCount(f, static_cast<std::uint32_t>(list.size()));
    for (const auto& s : list) PutString(f, s);
}

std::vector<std::string> GetStrings(std::FILE* f) {
    std::vector<std::string> list(GetCount(f));
    for (auto& s : list) s = GetString(f);
    return list;
}

} // namespace

// Order fields come from Windows-1252 and are converted to UTF-8. Mail date and sender are taken
// as they are. The card column only ever gets the masked number; the scrambled one travels
// separately.
std::array<std::string, kTextColumns> RowTexts(const TReceivedOrder& o, const std::string& mailDate,
                                               const std::string& mailFrom) {
    const TOrderRecord& r = o.Record;
    std::array<std::string, kTextColumns> t;
    const std::pair<TColumn, const std::string*> values[] = {{colControlNumber, &r.ControlNumber},
                                                             {colProductName, &r.ProductName},
                                                             {colPrice, &r.Price},
                                                             {colQuantity, &r.Quantity},
                                                             {colFirst, &r.First},
                                                             {colLast, &r.Last},
                                                             {colCompany, &r.Company},
                                                             {colAddress, &r.Address},
                                                             {colCity, &r.City},
                                                             {colState, &r.State},
                                                             {colZIP, &r.ZIP},
                                                             {colCountry, &r.Country},
                                                             {colEmail, &r.Email},
                                                             {colPhone, &r.Phone},
                                                             {colFax, &r.Fax},
                                                             {colCardType, &o.CardType},
                                                             {colMonth, &r.Month},
                                                             {colYear, &r.Year},
                                                             {colAnswer1, &r.Answer1},
                                                             {colAnswer2, &r.Answer2},
                                                             {colAnswer3, &r.Answer3},
                                                             {colAnswer4, &r.Answer4}};
    for (const auto& [column, value] : values) t[column] = Cp1252ToUtf8(*value);
    t[colMailDate] = mailDate;
    t[colMailFrom] = mailFrom;
    t[colCardNumber] = Cp1252ToUtf8(MaskCardNumber(r.CardNumber));
    return t;
}

// The spill file is opened here, so constructing a list raises Exception when no temporary file
// can be made.
TOrderList::TOrderList(bool revealCard, std::function<void(const std::string&)> report,
                       std::function<void(const std::string&)> noise)
    : revealCard_(revealCard), report_(std::move(report)), spill_(OpenSpill()), noiseReport_(std::move(noise)) {}

TOrderList::~TOrderList() {
    if (spill_) std::fclose(spill_);
}

void TOrderList::Report(const std::string& text) {
    ++problems_;
    report_(text);
}

// Noise is counted even when no callback was given.
void TOrderList::Noise(const std::string& text) {
    ++noise_;
    if (noiseReport_) noiseReport_(text);
}

// currentRows_ holds the rows already credited to the current source. It is reset only when the
// source changes, so each mail's orders are expected in consecutive calls.
void TOrderList::Add(const TFoundOrder& found, const std::string& source, const std::string& mailDate,
                     const std::string& mailFrom) {
    if (source != currentSource_) {
        currentSource_ = source;
        currentRows_.clear();
    }
    const TReceivedOrder& o = found.Order;
    const TOrderRecord& r = o.Record;
    TOrderRow row;
    auto& t = row.Text;
    t = RowTexts(o, mailDate, mailFrom);
    row.Free = o.Free;
    row.Online = o.Online;
    row.Sources.push_back(source);
    for (const TOrderProblem& p : o.Problems) {
        row.Problems.push_back(Location(source, found.Where, p.Line) + ": " + Cp1252ToUtf8(p.Text));
        Report(row.Problems.back());
    }

    // Part of the card digest, so a copy that turns free (or stops being free) counts as a changed
    // card.
    const std::string freeMark = o.Free ? "free" : "";
    // A copy without a product name gets 0 for the last part, which the comparison below ignores.
    const TParts parts = {Digest({&r.First, &r.Last}),
                          Digest({&r.Company, &r.Address, &r.City, &r.State, &r.ZIP, &r.Country}),
                          Digest({&r.Email, &r.Phone, &r.Fax}),
                          Digest({&r.Quantity}),
                          Digest({&o.CardType, &r.CardNumber, &r.Month, &r.Year, &freeMark}),
                          Digest({&r.Answer1, &r.Answer2, &r.Answer3, &r.Answer4}),
                          r.ProductName.empty() ? 0u : Digest({&r.ProductName, &r.Price})};
    std::optional<std::uint64_t> earlier;
    // spillEnd_ is where this row is about to be written, so a first copy registers its own
    // offset. A text without a valid control number is never matched and always becomes a new row.
    if (IsControlNumber(r.ControlNumber)) earlier = seen_.Insert(ControlKey(r.ControlNumber), spillEnd_);
    if (!earlier) {
        currentRows_.push_back(spillEnd_);
        Spill(row, r.ScrambledCard, parts);
        ++rows_;
        ++orders_;
        return;
    }
    // A resent order, or a reply that quotes it: one row, every source. A mail
    // that holds it twice (in its text and attached) is one source, not a resend.
    TLater& later = later_[*earlier];
    // A copy already credited to this source (in the text and attached) adds no source and no
    // order count. Its problems are still appended below.
    if (std::find(currentRows_.begin(), currentRows_.end(), *earlier) == currentRows_.end()) {
        currentRows_.push_back(*earlier);
        later.Sources.push_back(source);
        ++orders_;
    }
    later.Problems.insert(later.Problems.end(), row.Problems.begin(), row.Problems.end());
    std::string firstDate;
    // Reads the first copy's digests and mail date back from disk. SpilledParts returns to the end
    // of the file so the next Spill still appends.
    const TParts first = SpilledParts(*earlier, &firstDate);
    // The order's date is when it was first sent, whichever copy was read first.
    const std::string& rowDate = later.Earliest ? later.Earliest->first : firstDate;
    // Only a strictly earlier date replaces the stored one, so on a tie the copy read first keeps
    // its date and sender.
    if (MailDateKey(mailDate) < MailDateKey(rowDate)) later.Earliest.emplace(mailDate, mailFrom);
    std::vector<std::string> changed;
    for (std::size_t k = 0; k < kPartNames.size(); ++k) {
        if (first[k] == parts[k] || (k == 6 && (first[k] == 0 || parts[k] == 0)))
            continue; // a reply may quote the block alone
        changed.emplace_back(kPartNames[k]);
    }
    if (changed.empty()) return;
    std::string differs;
    // Joins the parts as "name, card and answers": nothing before the first, " and " before the
    // last, ", " between the others.
    for (std::size_t k = 0; k < changed.size(); ++k)
        differs += (k == 0 ? "" : k + 1 == changed.size() ? " and " : ", ") + changed[k];
    later.Problems.push_back(Location(source, found.Where, 0) + ": came again with another " + differs);
    Report(Location(source, found.Where, o.Line) + ": the order " + t[colControlNumber] +
           " came again with another " + differs);
}

// Open addressing with linear probing. Keys are stored plus one so that 0 marks a free slot. The
// table grows when it would pass three quarters full, to twice its size and at least 1024, so the
// size is always a power of two. For example, the first insert into an empty table sees (0+1)*4 >
// 0 and makes 1024 slots. It returns the row already stored for the key, or none after storing
// row.
std::optional<std::uint64_t> TOrderList::TSeenTable::Insert(std::uint64_t key, std::uint64_t row) {
    if ((used_ + 1) * 4 > slots_.size() * 3) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> old(
            std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        used_ = 0;
        for (const auto& [k, r] : old)
            if (k != 0) Insert(k - 1, r);
    }
    const std::size_t mask = slots_.size() - 1;
    // A Fibonacci hash: multiply by 2^64 divided by the golden ratio, shift away the low bits,
    // then mask to the table size.
    for (std::size_t i = (key * 0x9E3779B97F4A7C15ull) >> 20 & mask;; i = (i + 1) & mask) {
        auto& slot = slots_[i];
        if (slot.first == key + 1) return slot.second;
        if (slot.first == 0) {
            slot = {key + 1, row};
            ++used_;
            return std::nullopt;
        }
    }
}

namespace {

// Row layout: the seven digests, every text column, the scrambled card, a one-byte flag string,
// then sources and problems. ReadRow, SpilledParts and the skipping in SortRows all depend on this
// exact order.
void WriteRow(std::FILE* f, const TOrderRow& row, const std::string& scrambledCard,
              const std::array<std::uint32_t, 7>& parts) {
    for (const std::uint32_t p : parts) PutCount(f, p);
    for (const auto& text : row.Text) PutString(f, text);
    // Only the scrambled form, as the mail held it, waits on disk.
    PutString(f, scrambledCard);
    // Bit 1 marks a free order, bit 2 an online one.
    PutString(f, std::string{static_cast<char>((row.Free ? 1 : 0) | (row.Online ? 2 : 0))});
    PutStrings(f, row.Sources);
    PutStrings(f, row.Problems);
}

void ReadRow(std::FILE* f, TOrderRow& row, std::string& scrambledCard, std::array<std::uint32_t, 7>& parts) {
    for (auto& p : parts) p = GetCount(f);
    for (auto& text : row.Text) text = GetString(f);
    scrambledCard = GetString(f);
    const std::string flags = GetString(f);
    row.Free = !flags.empty() && (flags[0] & 1);
    row.Online = !flags.empty() && (flags[0] & 2);
    row.Sources = GetStrings(f);
    row.Problems = GetStrings(f);
}

} // namespace

// Writes at the stream's current position, which must be the end of the file. spillEnd_ then marks
// where the next row will start.
void TOrderList::Spill(const TOrderRow& row, const std::string& scrambledCard, const TParts& parts) {
    WriteRow(spill_, row, scrambledCard, parts);
    const off_t end = ::ftello(spill_);
    if (end < 0) SpillFailed();
    spillEnd_ = static_cast<std::uint64_t>(end);
}

TOrderList::TParts TOrderList::SpilledParts(std::uint64_t row, std::string* mailDate) {
    TParts parts{};
    if (::fseeko(spill_, static_cast<off_t>(row), SEEK_SET) != 0) SpillFailed();
    for (auto& p : parts) p = GetCount(spill_);
    if (mailDate) {
        // The control number comes before the mail date in the row, so it has to be read past
        // first.
        GetString(spill_); // the control number
        *mailDate = GetString(spill_);
    }
    if (::fseeko(spill_, static_cast<off_t>(spillEnd_), SEEK_SET) != 0) SpillFailed();
    return parts;
}

void TOrderList::SortRows() {
    // Done once all orders are in: what matched copies to rows is no longer needed.
    seen_ = TSeenTable();
    currentSource_.clear();
    currentRows_.clear();
    struct TKey {
        std::int64_t Date;
        std::uint64_t Control;
        std::uint64_t Row, Size;
    };
    std::vector<TKey> keys;
    keys.reserve(rows_);
    // Flushing here lets a write error show up before the file is read back.
    if (std::fflush(spill_) != 0) SpillFailed();
    std::rewind(spill_);
    // Read past, not seeked over: a seek would throw the stream's buffer away each time.
    auto skip = [this](std::uint64_t bytes) {
        char scratch[1024];
        while (bytes > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof scratch));
            if (std::fread(scratch, 1, n, spill_) != n) SpillFailed();
            bytes -= n;
        }
    };
    for (std::uint64_t i = 0; i < rows_; ++i) {
        // Rows lie back to back, so each row's start, taken here, also ends the row before it.
        const auto at = static_cast<std::uint64_t>(::ftello(spill_));
        skip(sizeof(std::uint32_t) * std::tuple_size_v<TParts>);
        const std::string control = GetString(spill_);
        std::string date = GetString(spill_);
        if (const auto it = later_.find(at); it != later_.end() && it->second.Earliest)
            date = it->second.Earliest->first;
        // The rest of the row: texts, scrambled card, flags, then sources and problems.
        for (std::size_t k = colMailDate + 1; k < kTextColumns + 2; ++k) skip(GetCount(spill_));
        // Sources, then problems: each a count followed by length-prefixed strings.
        for (int list = 0; list < 2; ++list)
            for (std::uint32_t n = GetCount(spill_); n > 0; --n) skip(GetCount(spill_));
        // Texts without a valid control number sort after the numbered orders of the same date.
        keys.push_back({MailDateKey(date), IsControlNumber(control) ? ControlKey(control) : ~0ull, at, 0});
    }
    // Sizes are computed before sorting, while the keys are still in file order. The last row runs
    // up to spillEnd_.
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i].Size = (i + 1 < keys.size() ? keys[i + 1].Row : spillEnd_) - keys[i].Row;
    // The place in the file last: rows alike stay in the order they were read.
    std::sort(keys.begin(), keys.end(), [](const TKey& a, const TKey& b) {
        return a.Date != b.Date ? a.Date < b.Date : a.Control != b.Control ? a.Control < b.Control : a.Row < b.Row;
    });
    // The rows once more, in their order and with what later copies added, so
    // that the writers read them straight through.
    std::FILE* sorted = OpenSpill();
    std::string bytes;
    for (const TKey& k : keys) {
        bytes.resize(static_cast<std::size_t>(k.Size));
        // pread reads at an offset without moving the stdio stream. The loop retries short reads
        // and EINTR; a return of 0 means the file ended too soon.
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::pread(::fileno(spill_), bytes.data() + done, bytes.size() - done,
                                      static_cast<off_t>(k.Row + done));
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                std::fclose(sorted);
                SpillFailed();
            }
            if (n > 0) done += static_cast<std::size_t>(n);
        }
        const auto it = later_.find(k.Row);
        // A row that no later copy touched is copied byte for byte, with no decoding.
        if (it == later_.end()) {
            if (std::fwrite(bytes.data(), 1, bytes.size(), sorted) != bytes.size()) SpillFailed();
            continue;
        }
        // Opening the bytes as a memory stream lets ReadRow decode the row as it would from the
        // file.
        std::FILE* one = ::fmemopen(bytes.data(), bytes.size(), "rb");
        if (!one) SpillFailed();
        TOrderRow row;
        std::string scrambled;
        TParts parts;
        ReadRow(one, row, scrambled, parts);
        std::fclose(one);
        const TLater& later = it->second;
        row.Sources.insert(row.Sources.end(), later.Sources.begin(), later.Sources.end());
        row.Problems.insert(row.Problems.end(), later.Problems.begin(), later.Problems.end());
        if (later.Earliest) {
            row.Text[colMailDate] = later.Earliest->first;
            row.Text[colMailFrom] = later.Earliest->second;
        }
        WriteRow(sorted, row, scrambled, parts);
    }
    // The sorted file replaces the old one. Offsets in later_ no longer apply, so it is emptied.
    // sortedRows_ keeps the next ForEachRow from sorting again unless rows were added.
    const off_t end = ::ftello(sorted);
    if (end < 0 || std::fflush(sorted) != 0) SpillFailed();
    std::fclose(spill_);
    spill_ = sorted;
    spillEnd_ = static_cast<std::uint64_t>(end);
    later_.clear();
    sortedRows_ = rows_;
}

// Each call rewinds and reads every row again, so writers may call it more than once. At the end
// it seeks back to the end of the file so that a later Add still appends.
void TOrderList::ForEachRow(const std::function<void(const TOrderRow&)>& each) {
    if (sortedRows_ != rows_) SortRows();
    if (std::fflush(spill_) != 0) SpillFailed();
    std::rewind(spill_);
    for (std::uint64_t i = 0; i < rows_; ++i) {
        TOrderRow row;
        std::string scrambled;
        TParts parts;
        ReadRow(spill_, row, scrambled, parts);
        // The card is revealed from its scrambled form and the control number. A row without a
        // scrambled card keeps its masked text.
        if (revealCard_ && !scrambled.empty())
            row.Text[colCardNumber] =
                Cp1252ToUtf8(UnscrambleCardNumber(row.Text[colControlNumber], scrambled));
        each(row);
    }
    if (::fseeko(spill_, static_cast<off_t>(spillEnd_), SEEK_SET) != 0) SpillFailed();
}

// ---------------------------------------------------------------- writers

namespace {

void Put(std::FILE* out, std::string_view s) {
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), out) != s.size())
        throw Exception("cannot write: " + SysErrorMessage(errno));
}

// For example, {"a", "b"} with "; " gives "a; b".
std::string JoinList(const std::vector<std::string>& list, std::string_view between) {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : std::string(between)) + s;
    return out;
}

// Spreadsheets run a cell that begins with "=", "+", "-" or "@" as a formula;
// customers' text must stay text. A phone number like "+33 4 78 00 00 00" is left
// as it is. Control characters, which spreadsheets and terminals act on, are
// written as their pictures (ESC as U+241B "␛", NUL as "␀", DEL as "␡"); line
// breaks stay, as an answer may hold several lines. The C1 controls, which no
// order's field can hold (Windows-1252 has none), become U+FFFD.
std::string CsvCell(const std::string& value) {
    std::string v;
    v.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '\n' || c == '\r') {
            v += static_cast<char>(c);
        } else if (c < 0x20) {
            v += "\xE2\x90";
            v += static_cast<char>(0x80 + c);
        } else if (c == 0x7F) {
            v += "\xE2\x90\xA1";
        } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(value[i + 1]) >= 0x80) {
            v += "\xEF\xBF\xBD";
            ++i;
        } else {
            v += static_cast<char>(c);
        }
    }
    if (!v.empty()) {
        const char c = v[0];
        bool formula = c == '=' || c == '@' || c == '\r';
        // A leading "+" or "-" is a formula only if some other character follows. So "-12.50"
        // stays as it is, while "-A1" gets the apostrophe.
        if (c == '+' || c == '-') formula = v.find_first_not_of("0123456789 ()-./+") != std::string::npos;
        if (formula) v.insert(0, "'");
    }
    std::string out = "\"";
    for (const char c : v) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string JsonString(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            out += "\\u00";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

// Lines end in CRLF. Each row's sources and problems are joined by newlines inside one quoted
// cell.
void WriteCsv(const TRowSource& rows, std::FILE* out) {
    // The byte order mark tells spreadsheet programs the text is UTF-8.
    std::string line = "\xEF\xBB\xBF";
    for (const char* name : kColumnNames) line += CsvCell(name) + ",";
    line += CsvCell("Free") + "," + CsvCell("Online") + "," + CsvCell("Source") + "," + CsvCell("Problems") +
            "\r\n";
    Put(out, line);
    rows([&](const TOrderRow& row) {
        std::string l;
        for (const auto& text : row.Text) l += CsvCell(text) + ",";
        l += CsvCell(row.Free ? "true" : "false") + "," + CsvCell(row.Online ? "true" : "false") + ",";
        l += CsvCell(JoinList(row.Sources, "\n")) + "," + CsvCell(JoinList(row.Problems, "\n")) + "\r\n";
        Put(out, l);
    });
}

// first also records whether any row came, so an empty list is written as "[]".
void WriteJson(const TRowSource& rows, std::FILE* out) {
    Put(out, "[");
    bool first = true;
    rows([&](const TOrderRow& row) {
        std::string l = first ? "\n  {" : ",\n  {";
        first = false;
        for (std::size_t i = 0; i < row.Text.size(); ++i)
            l += JsonString(kColumnNames[i]) + ": " + JsonString(row.Text[i]) + ", ";
        l += "\"Free\": " + std::string(row.Free ? "true" : "false") + ", ";
        l += "\"Online\": " + std::string(row.Online ? "true" : "false") + ", ";
        auto array = [](const std::vector<std::string>& v) {
            std::string a = "[";
            for (std::size_t i = 0; i < v.size(); ++i) a += (i ? ", " : "") + JsonString(v[i]);
            return a + "]";
        };
        l += "\"Source\": " + array(row.Sources) + ", \"Problems\": " + array(row.Problems) + "}";
        Put(out, l);
    });
    Put(out, first ? "]\n" : "\n]\n");
}

// Rows are read twice: once to measure the column widths, then again to print. The source must
// yield the same rows both times.
void WriteTable(const TRowSource& rows, std::FILE* out) {
    struct Column {
        const char* header;
        std::size_t cap;
        std::function<std::string(const TOrderRow&)> text;
    };
    const std::vector<Column> columns = {
        {"Control number", 13, [](const TOrderRow& r) { return r.Text[colControlNumber]; }},
        {"Date", 25, [](const TOrderRow& r) { return r.Text[colMailDate]; }},
        {"Name", 30,
         [](const TOrderRow& r) {
             const std::string& first = r.Text[colFirst];
             return first.empty() ? r.Text[colLast] : first + " " + r.Text[colLast];
         }},
        {"E-mail", 30, [](const TOrderRow& r) { return r.Text[colEmail]; }},
        {"Product", 30, [](const TOrderRow& r) { return r.Text[colProductName]; }},
        {"Price", 10, [](const TOrderRow& r) { return r.Text[colPrice]; }},
        {"Qty", 6, [](const TOrderRow& r) { return r.Text[colQuantity]; }},
        {"Card", 32,
         [](const TOrderRow& r) {
             return r.Free ? std::string("free") : r.Text[colCardType] + " " + r.Text[colCardNumber];
         }},
        {"Expiry", 8,
         [](const TOrderRow& r) {
             return r.Text[colMonth].empty() && r.Text[colYear].empty()
                        ? std::string()
                        : r.Text[colMonth] + "/" + r.Text[colYear];
         }},
        {"Source", 60, [](const TOrderRow& r) { return JoinList(r.Sources, "; "); }},
        {"Problems", 8,
         [](const TOrderRow& r) {
             return r.Problems.empty() ? std::string() : std::to_string(r.Problems.size());
         }},
    };
    // A long path is cut at its start: its end names the mailbox and the message.
    auto cell = [](const Column& c, const TOrderRow& r) {
        // Printable runs before fitting, so widths are measured on the text as it is shown.
        const std::string text = Printable(c.text(r));
        return std::string_view(c.header) == "Source" ? FitEnd(text, c.cap) : Fit(text, c.cap);
    };
    std::vector<std::size_t> widths;
    for (const auto& c : columns) widths.push_back(DisplayWidth(c.header));
    rows([&](const TOrderRow& row) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(cell(columns[i], row)));
    });
    auto line = [&](const std::vector<std::string>& cells) {
        std::string l;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            l += cells[i];
            // Each cell but the last is padded to its column's width plus two spaces. Trailing
            // spaces, such as from empty last columns, are then stripped.
            if (i + 1 < cells.size()) l += std::string(widths[i] - DisplayWidth(cells[i]) + 2, ' ');
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        Put(out, l + "\n");
    };
    std::vector<std::string> headers;
    for (const auto& c : columns) headers.push_back(c.header);
    line(headers);
    rows([&](const TOrderRow& row) {
        std::vector<std::string> cells;
        for (const auto& c : columns) cells.push_back(cell(c, row));
        line(cells);
    });
}

// These adapters hand ForEachRow to the writers as a row source, which may sort the list on its
// first use.
void WriteTable(TOrderList& list, std::FILE* out) {
    WriteTable([&](const auto& each) { list.ForEachRow(each); }, out);
}

void WriteCsv(TOrderList& list, std::FILE* out) {
    WriteCsv([&](const auto& each) { list.ForEachRow(each); }, out);
}

void WriteJson(TOrderList& list, std::FILE* out) {
    WriteJson([&](const auto& each) { list.ForEachRow(each); }, out);
}

} // namespace qv
