// The rows of quorvel-orders, one per order: an order seen again (the same
// control number in another mail) is merged into its first row with its source,
// and flagged when it differs; the row's mail date and sender are those of its
// earliest copy. Rows wait in an unnamed temporary file, so memory holds only a
// few bytes per control number however large the mailbox.
#pragma once

#include "MailOrders.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// The text columns in their order, named as the order record's fields.
enum TColumn {
    colControlNumber,
    colMailDate,
    colMailFrom,
    colProductName,
    colPrice,
    colQuantity,
    colFirst,
    colLast,
    colCompany,
    colAddress,
    colCity,
    colState,
    colZIP,
    colCountry,
    colEmail,
    colPhone,
    colFax,
    colCardType,
    colCardNumber,
    colMonth,
    colYear,
    colAnswer1,
    colAnswer2,
    colAnswer3,
    colAnswer4,
    kTextColumns
};
extern const std::array<const char*, kTextColumns> kColumnNames;

struct TOrderRow {
    std::array<std::string, kTextColumns> Text; // UTF-8
    bool Free = false, Online = false;
    std::vector<std::string> Sources, Problems;
};

// The text columns of an order as read (UTF-8), the card masked but for its last four digits.
std::array<std::string, kTextColumns> RowTexts(const TReceivedOrder& order, const std::string& mailDate,
                                               const std::string& mailFrom);

class TOrderList {
public:
    // `report` gets each problem as a line for standard error, when it is found;
    // `noise`, when given, each message counted as noise.
    TOrderList(bool revealCard, std::function<void(const std::string&)> report,
               std::function<void(const std::string&)> noise = {});
    ~TOrderList();
    TOrderList(const TOrderList&) = delete;
    TOrderList& operator=(const TOrderList&) = delete;

    // An order found in a source (a file, or a file and a message number).
    void Add(const TFoundOrder& found, const std::string& source, const std::string& mailDate,
             const std::string& mailFrom);
    // A problem with a source as a whole: an unreadable file, a mail that does not decode.
    void Report(const std::string& text);
    // A message that holds no order and does not decode (spam with a broken
    // structure): counted, not a problem.
    void Noise(const std::string& text);

    std::uint64_t Rows() const { return rows_; }
    // Orders counted once per source they were found in.
    std::uint64_t Orders() const { return orders_; }
    bool AnyProblem() const { return problems_ > 0; }
    std::uint64_t NoiseCount() const { return noise_; }

    // Every row, by mail date (rows without one last), then control number,
    // complete with the sources and problems of later copies. Can be called
    // again; orders are no longer added once it has been.
    void ForEachRow(const std::function<void(const TOrderRow&)>& each);

private:
    using TParts = std::array<std::uint32_t, 7>; // digests of the parts compared between copies
    struct TLater {
        std::vector<std::string> Sources, Problems;
        std::optional<std::pair<std::string, std::string>> Earliest; // date and sender of an earlier copy
    };
    // The control numbers seen, each with where its row starts in the spill file:
    // open addressing, sixteen bytes a slot, the only memory that grows with the orders.
    class TSeenTable {
    public:
        // The row of an earlier copy, or none (and the key is taken for this row).
        std::optional<std::uint64_t> Insert(std::uint64_t key, std::uint64_t row);

    private:
        std::vector<std::pair<std::uint64_t, std::uint64_t>> slots_; // key + 1 (0: free), row
        std::size_t used_ = 0;
    };

    void Spill(const TOrderRow& row, const std::string& scrambledCard, const TParts& parts);
    TParts SpilledParts(std::uint64_t row, std::string* mailDate = nullptr);
    // Rewrites the spill file with the rows in the order they come out, later copies merged in.
    void SortRows();

    bool revealCard_;
    std::function<void(const std::string&)> report_;
    std::FILE* spill_ = nullptr;
    std::uint64_t spillEnd_ = 0;
    std::function<void(const std::string&)> noiseReport_;
    std::uint64_t rows_ = 0, orders_ = 0, problems_ = 0, noise_ = 0;
    std::uint64_t sortedRows_ = 0; // the rows in the spill file when it was last put in order
    TSeenTable seen_;
    std::unordered_map<std::uint64_t, TLater> later_; // by row, only for orders seen again
    // The source being read and the rows its orders went to.
    std::string currentSource_;
    std::vector<std::uint64_t> currentRows_;
};

// Rows from elsewhere (the order database): each call hands every row to `each`, in order.
using TRowSource = std::function<void(const std::function<void(const TOrderRow&)>& each)>;

// Writers of the rows. Each raises Exception when its file cannot be written.
void WriteTable(TOrderList& list, std::FILE* out);
void WriteCsv(TOrderList& list, std::FILE* out);
void WriteJson(TOrderList& list, std::FILE* out);
void WriteTable(const TRowSource& rows, std::FILE* out);
void WriteCsv(const TRowSource& rows, std::FILE* out);
void WriteJson(const TRowSource& rows, std::FILE* out);

} // namespace qv
