/*
 * Stores the orders found in mails and documents in an SQL database and reads them back. An import
 * calls Begin, which makes or checks the schema and numbers a new run, then Mail or Document for
 * each message (Known tells which messages an earlier run already recorded), and Commit last;
 * every row it writes carries the run number. Add keeps one row per control number, notes each
 * place an order was seen in quorvel_sources, and records parse problems and differing copies in
 * quorvel_problems. ForEachStoredOrder pages through the orders by mail time with their sources
 * and problems, and ForEachTotal sums them by day and product.
 */
#include "OrderDatabase.h"

#include "MailOrders.h"

#include "base/Cp1252.h"
#include "base/Exception.h"
#include "order/ControlNumber.h"

#include <algorithm>
#include <ctime>

namespace qv {

namespace {

// Schema 1. Every text is UTF-8; dates are ISO 8601.
constexpr const char* kSchema = R"(
CREATE TABLE quorvel_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE quorvel_runs (run INTEGER PRIMARY KEY, started TEXT NOT NULL);
CREATE TABLE quorvel_orders (
  control_number TEXT PRIMARY KEY, mail_date TEXT NOT NULL, mail_from TEXT NOT NULL,
  product_name TEXT NOT NULL, price TEXT NOT NULL, quantity TEXT NOT NULL,
  first_name TEXT NOT NULL, last_name TEXT NOT NULL, company TEXT NOT NULL, address TEXT NOT NULL,
  city TEXT NOT NULL, state TEXT NOT NULL, zip TEXT NOT NULL, country TEXT NOT NULL,
  email TEXT NOT NULL, phone TEXT NOT NULL, fax TEXT NOT NULL,
  card_type TEXT NOT NULL, card_masked TEXT NOT NULL, month TEXT NOT NULL, year TEXT NOT NULL,
  answer1 TEXT NOT NULL, answer2 TEXT NOT NULL, answer3 TEXT NOT NULL, answer4 TEXT NOT NULL,
  free INTEGER NOT NULL, online INTEGER NOT NULL, card_cipher TEXT,
  mail_utc TEXT NOT NULL, day TEXT NOT NULL, run INTEGER NOT NULL);
CREATE INDEX quorvel_orders_by_time ON quorvel_orders (mail_utc, control_number);
CREATE INDEX quorvel_orders_by_run ON quorvel_orders (run);
CREATE TABLE quorvel_folders (id INTEGER PRIMARY KEY, folder TEXT NOT NULL UNIQUE);
CREATE TABLE quorvel_messages (
  folder INTEGER NOT NULL, message_key TEXT NOT NULL, run INTEGER NOT NULL,
  PRIMARY KEY (folder, message_key)) @KEYED;
CREATE TABLE quorvel_sources (
  control_number TEXT NOT NULL, folder TEXT NOT NULL, message_key TEXT NOT NULL, message TEXT NOT NULL,
  part TEXT NOT NULL, run INTEGER NOT NULL, seq INTEGER NOT NULL, seen TEXT NOT NULL,
  PRIMARY KEY (control_number, folder, message_key)) @KEYED;
CREATE TABLE quorvel_problems (
  run INTEGER NOT NULL, seq INTEGER NOT NULL, control_number TEXT, folder TEXT NOT NULL,
  message TEXT NOT NULL, text TEXT NOT NULL, seen TEXT NOT NULL, PRIMARY KEY (run, seq));
CREATE INDEX quorvel_problems_by_order ON quorvel_problems (control_number);
INSERT INTO quorvel_meta (name, value) VALUES ('schema', '1');
)";

// The columns of quorvel_orders in the order of the text columns of a row.
constexpr std::array<const char*, kTextColumns> kOrderColumns = {
    "control_number", "mail_date", "mail_from", "product_name", "price",       "quantity", "first_name",
    "last_name",      "company",   "address",   "city",         "state",       "zip",      "country",
    "email",          "phone",     "fax",       "card_type",    "card_masked", "month",    "year",
    "answer1",        "answer2",   "answer3",   "answer4"};

// The text columns, then free, online and card_cipher.
std::string OrderColumns() {
    // The same list serves SELECT and INSERT, and StoredOf reads values by position, so free,
    // online and card_cipher must stay right after the text columns; callers append mail_utc (and
    // day, run when inserting) after it.
    std::string s;
    for (const char* c : kOrderColumns) s += std::string(c) + ", ";
    return s + "free, online, card_cipher";
}

// One name for each entry of the checks array in Add, in the same order: Add indexes both with the
// same k, so a new check needs its name here at the same place.
constexpr std::array<const char*, 7> kPartNames = {
    "name", "address", "e-mail address, phone or fax", "quantity", "card", "answers", "product or price"};

std::string Location(const std::string& source, const std::string& where, int line) {
    std::string out = source;
    if (!where.empty()) out += ", " + where;
    if (line > 0) out += ", line " + std::to_string(line);
    return out;
}

// The fixed-width form YYYY-MM-DDTHH:MM:SSZ, the same one UtcOfIsoTime returns, so the two compare
// as strings in time order; started_ also stands in for the time of a mail without a readable
// date.
std::string NowUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// True only for exactly n digits at `at` within s; on false, value may hold part of a number, so
// callers use it only after true.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// The whole number a quantity text holds; 1 when it holds none, as the order form counts.
std::uint64_t QuantityOf(const std::string& text) {
    // "3" gives 3 and "0" gives 0, while "", "2 pcs" or any text of more than nine characters give
    // 1; nine digits at most keep n far from overflow.
    std::uint64_t n = 0;
    if (text.empty() || text.size() > 9) return 1;
    for (const char c : text) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

// "19.95" as 1995 cents; nothing for text that is no amount.
std::optional<std::int64_t> CentsOf(const std::string& text) {
    // "19.5" reads units 19 and one decimal 5, scaled to 50: 1950; "19." gives 1900. "19.955"
    // stops after two decimals with a digit left, and ".5" or "-3" have no whole digits, so both
    // give nothing; a thirteenth whole digit likewise leaves i short of the end.
    std::int64_t units = 0, cents = 0;
    std::size_t i = 0, whole = 0, decimals = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && whole < 12; ++i, ++whole)
        units = units * 10 + (text[i] - '0');
    if (whole == 0) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9' && decimals < 2; ++i, ++decimals)
            cents = cents * 10 + (text[i] - '0');
        if (decimals == 1) cents *= 10;
    }
    if (i != text.size()) return std::nullopt;
    return units * 100 + cents;
}

// An order as read back: the row handed to callers, plus card_cipher and mail_utc kept apart from
// it.
struct TStored {
    TOrderRow Row;
    std::string Cipher, Utc;
};

// Positions follow OrderColumns() and then mail_utc; a NULL reads as "" (or "0" for the flags), so
// a NULL card_cipher becomes an empty Cipher.
TStored StoredOf(const TSqlRow& r) {
    TStored s;
    for (std::size_t c = 0; c < kTextColumns; ++c) s.Row.Text[c] = r[c].value_or("");
    s.Row.Free = r[kTextColumns].value_or("0") == "1";
    s.Row.Online = r[kTextColumns + 1].value_or("0") == "1";
    s.Cipher = r[kTextColumns + 2].value_or("");
    s.Utc = r[kTextColumns + 3].value_or("");
    return s;
}

} // namespace

// The day is checked only against 1..31, whatever the month.
bool IsDay(std::string_view text) {
    int y = 0, m = 0, d = 0;
    return text.size() == 10 && Digits(text, 0, 4, y) && text[4] == '-' && Digits(text, 5, 2, m) &&
           text[7] == '-' && Digits(text, 8, 2, d) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// The zone may be "Z", absent (taken as UTC) or ±hh:mm; any other ending, or a malformed date or
// time, gives "". For a time of 10:30:00+02:00 the offset is 7200 s and the result reads
// 08:30:00Z; 01:00:00+02:00 lands on the day before.
std::string UtcOfIsoTime(std::string_view iso) {
    std::tm tm{};
    int offset = 0, oh = 0, om = 0;
    if (iso.size() < 19 || !IsDay(iso.substr(0, 10)) || iso[10] != 'T' || !Digits(iso, 11, 2, tm.tm_hour) ||
        iso[13] != ':' || !Digits(iso, 14, 2, tm.tm_min) || iso[16] != ':' || !Digits(iso, 17, 2, tm.tm_sec))
        return "";
    // The date fields already passed IsDay above, so the results of these calls need no check.
    Digits(iso, 0, 4, tm.tm_year);
    Digits(iso, 5, 2, tm.tm_mon);
    Digits(iso, 8, 2, tm.tm_mday);
    // std::tm counts years from 1900 and months from 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    const std::string_view zone = iso.substr(19);
    if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2, oh) && zone[3] == ':' &&
        Digits(zone, 4, 2, om))
        offset = (zone[0] == '-' ? -1 : 1) * (oh * 60 + om) * 60;
    else if (!zone.empty() && zone != "Z")
        return "";
    // timegm reads tm as UTC and normalizes fields out of range; taking off the offset turns a
    // time east of UTC into an earlier UTC time.
    const std::time_t t = ::timegm(&tm) - offset;
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// ------------------------------------------------------------------ import

TOrderImport::TOrderImport(TSqlDatabase& db, const TCardKey* key,
                           std::function<void(const std::string&)> report)
    : db_(db), key_(key), report_(std::move(report)) {}

// Refuses a database that holds tables of these names but no quorvel_meta, rather than adopting
// them; otherwise makes the schema, or checks that an existing one is schema 1. Runs are numbered
// from 1 up, and started_ dates every row this import writes.
void TOrderImport::Begin() {
    db_.BeginImport();
    if (!db_.HasTable("quorvel_meta")) {
        for (const char* t :
             {"quorvel_orders", "quorvel_sources", "quorvel_problems", "quorvel_messages", "quorvel_folders"})
            if (db_.HasTable(t))
                throw Exception("the database \"" + db_.Name() + "\" holds a table " + t +
                                " that quorvel-orders did not make");
        // SQLite keeps a table that is all key in its key's own tree, not in a second one.
        std::string schema = kSchema;
        // Each @KEYED becomes WITHOUT ROWID for SQLite and is removed when db_ is a server.
        for (std::size_t at; (at = schema.find("@KEYED")) != std::string::npos;)
            schema.replace(at, 6, db_.IsServer() ? "" : "WITHOUT ROWID");
        db_.Script(schema);
    } else {
        CheckOrderDatabase(db_);
    }
    db_.Run("SELECT COALESCE(MAX(run), 0) + 1 FROM quorvel_runs", {},
            [&](const TSqlRow& r) { run_ = std::stoll(r[0].value_or("1")); });
    started_ = NowUtc();
    db_.Run("INSERT INTO quorvel_runs (run, started) VALUES ($1, $2)", {std::to_string(run_), started_});
}

// The id travels as text, as the query parameters do. A folder not found with make false is not
// cached, so a later call with make true asks again and creates it with the next id after the
// largest.
std::optional<std::string> TOrderImport::FolderId(const std::string& folder, bool make) {
    if (const auto it = folders_.find(folder); it != folders_.end()) return it->second;
    std::optional<std::string> id;
    db_.Run("SELECT id FROM quorvel_folders WHERE folder = $1", {folder},
            [&](const TSqlRow& r) { id = r[0].value_or("0"); });
    if (!id && !make) return id; // no run read that folder: nothing in it is known
    if (!id) {
        db_.Run("SELECT COALESCE(MAX(id), 0) + 1 FROM quorvel_folders", {},
                [&](const TSqlRow& r) { id = r[0].value_or("1"); });
        db_.Run("INSERT INTO quorvel_folders (id, folder) VALUES ($1, $2)", {*id, folder});
        // Marks the folder as made in this run, so Known asks the database for it instead of
        // loading its keys.
        newFolders_.push_back(*id);
    }
    folders_.emplace(folder, *id);
    return id;
}

// True only for a message some Seen call recorded, in this run or an earlier one; an unknown
// folder holds nothing known.
bool TOrderImport::Known(const std::string& folder, const std::string& key) {
    const auto id = FolderId(folder, false);
    if (!id) return false;
    bool known = false;
    // A folder new to this run holds only what the run read: asked of the
    // database, which holds it anyway.
    if (std::find(newFolders_.begin(), newFolders_.end(), *id) != newFolders_.end()) {
        db_.Run("SELECT 1 FROM quorvel_messages WHERE folder = CAST($1 AS INTEGER) AND message_key = $2",
                {*id, key}, [&](const TSqlRow&) { known = true; });
        return known;
    }
    // A folder read before: its keys are read once, then looked up in memory
    // (some twenty bytes a message), where a query a message made a second import slow.
    if (*id != knownFolder_) {
        // Counting first lets Clear size the table once, so loading the keys never regrows it.
        // Only one folder's keys are held: alternating between two folders reloads each time.
        std::size_t count = 0;
        db_.Run("SELECT COUNT(*) FROM quorvel_messages WHERE folder = CAST($1 AS INTEGER)", {*id},
                [&](const TSqlRow& r) { count = std::stoull(r[0].value_or("0")); });
        known_.Clear(count);
        db_.Run("SELECT message_key FROM quorvel_messages WHERE folder = CAST($1 AS INTEGER)", {*id},
                [&](const TSqlRow& r) { known_.Insert(r[0].value_or("")); });
        knownFolder_ = *id;
    }
    return known_.Contains(key);
}

// Mail and Document call this after the message's orders are added, so messages_ + 1 in Add is
// this message's number in the run. On a conflict the first run that saw the message stays.
void TOrderImport::Seen(const TMessagePlace& at) {
    ++messages_;
    const std::string id = *FolderId(at.Folder, true);
    db_.Run("INSERT INTO quorvel_messages (folder, message_key, run) VALUES ($1, $2, $3) "
            "ON CONFLICT DO NOTHING",
            {id, at.Key, std::to_string(run_)});
    // Keeps the loaded key set in step with the table, so Known answers true for this message
    // later in the run.
    if (id == knownFolder_) known_.Insert(at.Key);
}

// Two independent 64-bit hashes of the key: a false match among a million
// keys is as likely as none at all (one in 2^88).
TOrderImport::TKeySet::TKey TOrderImport::TKeySet::KeyOf(std::string_view text) {
    // a is FNV-1a; b is a second, multiply-and-xorshift hash, and b alone picks the slot.
    std::uint64_t a = 14695981039346656037ull, b = 0x9E3779B97F4A7C15ull;
    for (const char c : text) {
        a = (a ^ static_cast<std::uint8_t>(c)) * 1099511628211ull;
        b = (b + static_cast<std::uint8_t>(c)) * 0xBF58476D1CE4E5B9ull;
        b ^= b >> 31;
    }
    return {a | 1, b}; // a is never 0: 0 marks a free slot
}

void TOrderImport::TKeySet::Clear(std::size_t expected) {
    // Sizes a power of two, which Place's mask needs: for 1000 expected keys, 1024 * 7 = 7168 is
    // below (1000 + 64) * 8 = 8512, while 2048 * 7 = 14336 is not, so 2048 slots.
    std::size_t size = 1024;
    while (size * 7 < (expected + 64) * 8) size *= 2; // at most seven eighths full
    std::vector<TKey>(size).swap(slots_);
    used_ = 0;
}

void TOrderImport::TKeySet::Insert(std::string_view text) {
    // Grows before it is known whether the key is new, so a duplicate may still cause a doubling;
    // 1024 slots hold 896 keys. A set never cleared has no slots and gets 1024 on its first
    // insert.
    if ((used_ + 1) * 8 > slots_.size() * 7) {
        std::vector<TKey> old(std::max<std::size_t>(1024, slots_.size() * 2));
        old.swap(slots_);
        used_ = 0;
        for (const auto& k : old)
            if (k.first != 0) Place(k);
    }
    Place(KeyOf(text));
}

void TOrderImport::TKeySet::Place(const TKey& key) {
    // Linear probing from b: a key already there is not counted twice, and since the table is
    // never more than seven eighths full, an empty slot always ends the loop.
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.second & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return;
        if (slots_[i].first == 0) {
            slots_[i] = key;
            ++used_;
            return;
        }
    }
}

bool TOrderImport::TKeySet::Contains(std::string_view text) const {
    // Before any Clear or Insert there are no slots, and the mask would be meaningless.
    if (slots_.empty()) return false;
    const TKey key = KeyOf(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = key.second & mask;; i = (i + 1) & mask) {
        if (slots_[i] == key) return true;
        if (slots_[i].first == 0) return false;
    }
}

void TOrderImport::Problem(const TMessagePlace& at, const std::string* controlNumber,
                           const std::string& text) {
    // seq is the run's count of problems, which keeps (run, seq) unique; a problem of the mail, or
    // of an order without a control number, has a NULL control number. Each problem also goes to
    // report_.
    ++problems_;
    report_(text);
    db_.Run("INSERT INTO quorvel_problems (run, seq, control_number, folder, message, text, seen) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7)",
            {std::to_string(run_), std::to_string(problems_),
             controlNumber ? TSqlValue(*controlNumber) : TSqlValue(), at.Folder, at.Label, text, started_});
}

void TOrderImport::Mail(const TMessagePlace& at, std::string_view message) {
    const TMailOrders m = OrdersInMail(message);
    for (const auto& p : m.Problems) Problem(at, nullptr, at.Source() + ": " + p);
    // Scoped to one message: an order quoted twice in the same mail is counted and sourced once.
    std::vector<std::string> seenHere;
    for (const auto& o : m.Orders) Add(at, o, m.Date, m.From, seenHere);
    if (!m.Undecoded.empty()) {
        // No order in it, and not even readable: junk, not a problem with an order.
        ++undecodable_;
        if (undecodableSay_)
            undecodableSay_(at.Source() + ": " + m.Undecoded.front() + "; it holds no order");
    }
    // Last, after Add has used messages_ + 1 as this message's number.
    Seen(at);
}

void TOrderImport::Document(const TMessagePlace& at, std::string_view text) {
    std::vector<std::string> seenHere;
    // A document has no mail date or sender, so a new order from it takes the run's start as its
    // time and day.
    for (const auto& o : OrdersInDocument(text)) Add(at, o, "", "", seenHere);
    Seen(at);
}

void TOrderImport::Add(const TMessagePlace& at, const TFoundOrder& found, const std::string& mailDate,
                       const std::string& mailFrom, std::vector<std::string>& seenHere) {
    const TReceivedOrder& o = found.Order;
    const TOrderRecord& r = o.Record;
    const std::string source = at.Source();
    // The row's texts in the order of kOrderColumns, indexed by the col... constants below.
    const std::array<std::string, kTextColumns> t = RowTexts(o, mailDate, mailFrom);

    std::vector<std::string> problems;
    for (const TOrderProblem& p : o.Problems)
        problems.push_back(Location(source, found.Where, p.Line) + ": " + Cp1252ToUtf8(p.Text));
    const std::string& control = r.ControlNumber;
    if (!IsControlNumber(control)) {
        // Without its control number the order has no row; its problems say why.
        for (const auto& p : problems) Problem(at, nullptr, p);
        if (problems.empty())
            Problem(at, nullptr, Location(source, found.Where, o.Line) + ": the order has no control number");
        return;
    }

    // stored holds a row from any earlier message of this run or an earlier run; again marks a
    // second copy within this message, which adds no count and no source but is still compared
    // below.
    std::optional<TStored> stored;
    db_.Run("SELECT " + OrderColumns() + ", mail_utc FROM quorvel_orders WHERE control_number = $1",
            {control}, [&](const TSqlRow& row) { stored = StoredOf(row); });
    const bool again = std::find(seenHere.begin(), seenHere.end(), control) != seenHere.end();
    if (!again) {
        seenHere.push_back(control);
        ++(stored ? seenAgain_ : newOrders_);
        // The key (control_number, folder, message_key) keeps the first sighting when a message is
        // read again; seq numbers the message within the run.
        db_.Run("INSERT INTO quorvel_sources (control_number, folder, message_key, message, part, run, seq, "
                "seen) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT DO NOTHING",
                {control, at.Folder, at.Key, at.Label, found.Where, std::to_string(run_),
                 std::to_string(messages_ + 1), started_});
    }
    // Empty for a document or a mail whose date does not parse.
    const std::string utc = UtcOfIsoTime(mailDate);
    if (!stored) {
        const std::string time = utc.empty() ? started_ : utc;
        // The day is the date part of the mail's own date, its local day rather than the UTC one,
        // and only when the date parsed in full; otherwise the run's start day.
        const std::string day =
            IsDay(mailDate.substr(0, 10)) && !utc.empty() ? mailDate.substr(0, 10) : started_.substr(0, 10);
        std::vector<TSqlValue> params(t.begin(), t.end());
        params.emplace_back(o.Free ? "1" : "0");
        params.emplace_back(o.Online ? "1" : "0");
        // The full card number is enciphered with the control number; without a key or a card
        // number the column is NULL.
        params.push_back(key_ && !r.CardNumber.empty() ? TSqlValue(key_->Encipher(r.CardNumber, control))
                                                       : TSqlValue());
        params.emplace_back(time);
        params.emplace_back(day);
        params.emplace_back(std::to_string(run_));
        std::string placeholders;
        // Numbers one placeholder for each value: three values give "$1, $2, $3".
        for (std::size_t i = 1; i <= params.size(); ++i)
            placeholders += (i > 1 ? ", $" : "$") + std::to_string(i);
        db_.Run("INSERT INTO quorvel_orders (" + OrderColumns() + ", mail_utc, day, run) VALUES (" +
                    placeholders + ")",
                params);
        for (const auto& p : problems) Problem(at, &control, p);
        return;
    }
    for (const auto& p : problems) Problem(at, &control, p);

    // A copy: the same order resent, or quoted in a reply. Compared part by part.
    const auto& s = stored->Row.Text;
    auto same = [&](std::initializer_list<TColumn> columns) {
        for (const TColumn c : columns)
            if (s[c] != t[c]) return false;
        return true;
    };
    // The card counts as the same when type, expiry and Free agree and, if the stored cipher
    // opens, the full numbers agree; a cipher that does not open, or none, falls back to the card
    // number column of both rows.
    bool sameCard = same({colCardType, colMonth, colYear}) && stored->Row.Free == o.Free;
    if (sameCard) {
        std::optional<std::string> full;
        if (key_ && !stored->Cipher.empty()) full = key_->Decipher(stored->Cipher, control);
        sameCard = full ? *full == r.CardNumber : s[colCardNumber] == t[colCardNumber];
    }
    // In the order of kPartNames; product and price count as the same when either side has no
    // product name.
    const bool checks[] = {
        same({colFirst, colLast}), same({colCompany, colAddress, colCity, colState, colZIP, colCountry}),
        same({colEmail, colPhone, colFax}), same({colQuantity}), sameCard,
        same({colAnswer1, colAnswer2, colAnswer3, colAnswer4}),
        // a reply may quote the block alone
        s[colProductName].empty() || t[colProductName].empty() || same({colProductName, colPrice})};
    std::vector<std::string> changed;
    for (std::size_t k = 0; k < kPartNames.size(); ++k)
        if (!checks[k]) changed.emplace_back(kPartNames[k]);
    if (!changed.empty()) {
        std::string differs;
        // Joins the changed parts: {"name", "card"} gives "name and card", three give "name,
        // address and card".
        for (std::size_t k = 0; k < changed.size(); ++k)
            differs += (k == 0 ? "" : k + 1 == changed.size() ? " and " : ", ") + changed[k];
        Problem(at, &control,
                Location(source, found.Where, o.Line) + ": the order " + control +
                    " came again with another " + differs);
    }
    // The order's date and sender are those of its first mail, whichever run found it.
    if (!utc.empty() && utc < stored->Utc) {
        const std::string day =
            IsDay(mailDate.substr(0, 10)) ? mailDate.substr(0, 10) : started_.substr(0, 10);
        db_.Run("UPDATE quorvel_orders SET mail_date = $1, mail_from = $2, mail_utc = $3, day = $4 "
                "WHERE control_number = $5",
                {mailDate, mailFrom, utc, day, control});
    }
}

// messages_ counts every message handed to Mail or Document, so with none the run's own row is
// rolled back too.
void TOrderImport::Commit() {
    // A run that found nothing new leaves the database untouched (nor waits for the disk).
    if (messages_ == 0)
        db_.Rollback();
    else
        db_.Commit();
}

// --------------------------------------------------------------- reading back

void CheckOrderDatabase(TSqlDatabase& db) {
    // Raises Exception unless quorvel_meta is there and names schema 1.
    if (!db.HasTable("quorvel_meta"))
        throw Exception("the database \"" + db.Name() + "\" holds no orders of quorvel-orders import");
    std::string schema;
    db.Run("SELECT value FROM quorvel_meta WHERE name = 'schema'", {},
           [&](const TSqlRow& r) { schema = r[0].value_or(""); });
    if (schema != "1")
        throw Exception("the database \"" + db.Name() +
                        "\" was made by another version of quorvel-orders (schema " +
                        (schema.empty() ? "unknown" : schema) + ")");
}

namespace {

// The filter's condition, its parameters numbered from `first` on.
std::string FilterCondition(int first) {
    // Appended rather than added to a literal: GCC 12 warns wrongly of "literal" + string.
    std::string since = "$", product = "$", run = "CAST($";
    // With first 3 the condition reads ($3 = '' OR day >= $3) AND ($4 = '' OR product_name = $4)
    // AND (CAST($5 AS INTEGER) = 0 OR run = CAST($5 AS INTEGER)): an empty since or product, or
    // run 0, lets every row through.
    since += std::to_string(first);
    product += std::to_string(first + 1);
    run += std::to_string(first + 2) + " AS INTEGER)";
    return "(" + since + " = '' OR day >= " + since + ") AND (" + product +
           " = '' OR product_name = " + product + ") AND (" + run + " = 0 OR run = " + run + ")";
}

std::vector<TSqlValue> FilterParams(const TOrderFilter& f) {
    // The order must match the numbering in FilterCondition: since, product, run.
    return {f.Since, f.Product, std::to_string(f.Run)};
}

} // namespace

void ForEachStoredOrder(TSqlDatabase& db, const TOrderFilter& filter, const TCardKey* reveal,
                        const std::function<void(const TOrderRow&)>& each) {
    // A page at a time, so that memory holds a page however many orders there are;
    // sources and problems are asked for between pages.
    constexpr int kPage = 256;
    const std::string sql =
        "SELECT " + OrderColumns() +
        ", mail_utc FROM quorvel_orders WHERE (mail_utc, control_number) > ($1, $2) AND " +
        FilterCondition(3) + " ORDER BY mail_utc, control_number LIMIT " + std::to_string(kPage);
    // The time and control number of the last row handed on; each page starts strictly after that
    // pair, so orders with the same mail_utc are split by control number and none is repeated or
    // skipped across pages.
    std::string afterTime, afterControl;
    for (;;) {
        std::vector<TStored> page;
        std::vector<TSqlValue> params = {afterTime, afterControl};
        for (auto& p : FilterParams(filter)) params.push_back(std::move(p));
        db.Run(sql, params, [&](const TSqlRow& row) { page.push_back(StoredOf(row)); });
        if (!page.empty()) afterTime = page.back().Utc;
        for (auto& [row, cipher, utc] : page) {
            const std::string& control = row.Text[colControlNumber];
            db.Run("SELECT folder, message FROM quorvel_sources WHERE control_number = $1 ORDER BY run, seq",
                   {control}, [&](const TSqlRow& r) {
                       const std::string folder = r[0].value_or(""), message = r[1].value_or("");
                       row.Sources.push_back(message.empty() ? folder : folder + ", " + message);
                   });
            db.Run("SELECT text FROM quorvel_problems WHERE control_number = $1 ORDER BY run, seq", {control},
                   [&](const TSqlRow& r) { row.Problems.push_back(r[0].value_or("")); });
            // A key that does not open the cipher leaves the stored card number text and adds a
            // problem to the row handed on, not to the database.
            if (reveal && !cipher.empty()) {
                if (auto card = reveal->Decipher(cipher, control))
                    row.Text[colCardNumber] = Cp1252ToUtf8(*card);
                else
                    row.Problems.push_back("the card key does not open this order's card number");
            }
            each(row);
            afterControl = control;
        }
        // A short page is the last; a full last page costs one more query that returns nothing.
        if (static_cast<int>(page.size()) < kPage) break;
    }
}

// Rows come sorted by day and product, and each run of equal pairs becomes one total, handed on
// when the pair changes. Two orders of one product on one day with quantities "2" and "" and price
// "19.95" give Orders 2, Quantity 3 and Cents 3990 + 1995 = 5985.
void ForEachTotal(TSqlDatabase& db, const TOrderFilter& filter,
                  const std::function<void(const TOrderTotal&)>& each) {
    std::optional<TOrderTotal> current;
    db.Run("SELECT day, product_name, quantity, price FROM quorvel_orders WHERE " + FilterCondition(1) +
               " ORDER BY day, product_name",
           FilterParams(filter), [&](const TSqlRow& r) {
               const std::string day = r[0].value_or(""), product = r[1].value_or("");
               if (current && (current->Day != day || current->Product != product)) {
                   each(*current);
                   current.reset();
               }
               if (!current) {
                   current.emplace();
                   current->Day = day;
                   current->Product = product;
               }
               // A quantity text without a whole number counts as 1, as QuantityOf reads it.
               const std::uint64_t quantity = QuantityOf(r[2].value_or(""));
               ++current->Orders;
               current->Quantity += quantity;
               // A price that does not read adds nothing and marks the whole total as unreadable.
               if (const auto cents = CentsOf(r[3].value_or("")))
                   current->Cents += *cents * static_cast<std::int64_t>(quantity);
               else
                   current->PriceUnreadable = true;
           });
    // The last group has no following row to end it.
    if (current) each(*current);
}

} // namespace qv
