// The orders that quorvel-orders import keeps in a database: one row per control
// number with every field of the order, the messages each was found in, the
// problems seen, and every message read, so that a second run reads only new ones.
#pragma once

#include "CardKey.h"
#include "OrderList.h"
#include "Sources.h"
#include "SqlDatabase.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv {

class TOrderImport {
public:
    // `report` gets each problem with an order, and each mail that cannot be
    // read, as a line for standard error when it is found. Orders keep their
    // card enciphered under `key`, or only masked without one.
    TOrderImport(TSqlDatabase& db, const TCardKey* key, std::function<void(const std::string&)> report);

    // Names each message that holds no order and cannot be decoded (else only counted).
    void OnUndecodable(std::function<void(const std::string&)> say) { undecodableSay_ = std::move(say); }

    // Starts the run's one transaction (waiting for another import to end), and
    // makes the tables in a new database. Raises Exception.
    void Begin();
    // Whether a run before read that message.
    bool Known(const std::string& folder, const std::string& key);
    void Mail(const TMessagePlace& at, std::string_view message);
    void Document(const TMessagePlace& at, std::string_view text);
    // Keeps what the run found; without it nothing of the run stays.
    void Commit();

    std::int64_t Run() const { return run_; }
    std::uint64_t Messages() const { return messages_; }
    std::uint64_t NewOrders() const { return newOrders_; }
    std::uint64_t SeenAgain() const { return seenAgain_; } // copies of an order already kept
    std::uint64_t Problems() const { return problems_; }
    std::uint64_t Undecodable() const { return undecodable_; } // messages, no order among them

private:
    void Add(const TMessagePlace& at, const TFoundOrder& found, const std::string& mailDate,
             const std::string& mailFrom, std::vector<std::string>& seenHere);
    void Problem(const TMessagePlace& at, const std::string* controlNumber, const std::string& text);
    void Seen(const TMessagePlace& at);
    // The number a folder goes by in the table of messages read; none when no run read it.
    std::optional<std::string> FolderId(const std::string& folder, bool make);

    TSqlDatabase& db_;
    const TCardKey* key_;
    std::function<void(const std::string&)> report_, undecodableSay_;
    std::int64_t run_ = 0;
    std::string started_;
    std::uint64_t messages_ = 0, newOrders_ = 0, seenAgain_ = 0, problems_ = 0, undecodable_ = 0;
    std::unordered_map<std::string, std::string> folders_;
    // The keys of the messages read in one folder, by a 128-bit hash each.
    class TKeySet {
    public:
        // Empties the set, made for about `expected` keys.
        void Clear(std::size_t expected);
        void Insert(std::string_view key);
        bool Contains(std::string_view key) const;

    private:
        using TKey = std::pair<std::uint64_t, std::uint64_t>;
        static TKey KeyOf(std::string_view text);
        void Place(const TKey& key);
        std::vector<TKey> slots_; // open addressing; first == 0: free
        std::size_t used_ = 0;
    };
    TKeySet known_;
    std::string knownFolder_;             // whose keys known_ holds
    std::vector<std::string> newFolders_; // made by this run
};

// Raises Exception unless the database holds the tables of import.
void CheckOrderDatabase(TSqlDatabase& db);

struct TOrderFilter {
    std::string Since;    // YYYY-MM-DD: orders of that day of their mail and later
    std::string Product;  // the product name, exactly
    std::int64_t Run = 0; // only the orders first found by this run, unless 0
};

// Every order the filter lets through, by mail date (then control number), with
// its sources and problems. The card stays masked unless `reveal` opens it.
// Each call reads the database again; it may be called more than once.
void ForEachStoredOrder(TSqlDatabase& db, const TOrderFilter& filter, const TCardKey* reveal,
                        const std::function<void(const TOrderRow&)>& each);

// Orders, copies and revenue (price times quantity) per day of the mail and product.
struct TOrderTotal {
    std::string Day, Product;
    std::uint64_t Orders = 0, Quantity = 0;
    std::int64_t Cents = 0;
    bool PriceUnreadable = false; // a price that is no amount was left out
};
void ForEachTotal(TSqlDatabase& db, const TOrderFilter& filter,
                  const std::function<void(const TOrderTotal&)>& each);

// Whether the text is a day, YYYY-MM-DD.
bool IsDay(std::string_view text);

// "2024-05-07T10:22:05+02:00" as the UTC time "2024-05-07T08:22:05Z", which sorts;
// empty for text that is no such time.
std::string UtcOfIsoTime(std::string_view iso);

} // namespace qv
