// The database behind quorvel-orders import: an SQLite file, or a PostgreSQL
// server for a shop that runs one, through one small interface. Statements name
// their parameters $1, $2 ...; values travel as text, or as NULL.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using TSqlValue = std::optional<std::string>;
using TSqlRow = std::vector<TSqlValue>;

class TSqlDatabase {
public:
    // True for a postgresql:// or postgres:// address; anything else is an SQLite file.
    static bool IsServerAddress(std::string_view target);
    // Opens the database; an SQLite file is made when `create` is set. A
    // password in a server's address is refused: it would show in the process
    // list (libpq takes it from ~/.pgpass, PGPASSFILE or PGPASSWORD). Raises Exception.
    static std::unique_ptr<TSqlDatabase> Open(const std::string& target, bool create);
    virtual ~TSqlDatabase() = default;

    // The database as messages name it.
    virtual const std::string& Name() const = 0;
    // PostgreSQL rather than SQLite.
    virtual bool IsServer() const = 0;
    // The transaction of an import: one import at a time, a second waits for
    // the first (ten minutes at most). Without Commit, it is rolled back.
    virtual void BeginImport() = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Runs a statement; each row it gives goes to `row`, which must run no
    // other statement. Raises Exception.
    virtual void Run(const std::string& sql, const std::vector<TSqlValue>& params = {},
                     const std::function<void(const TSqlRow&)>& row = {}) = 0;
    // Statements without parameters, separated by ";".
    virtual void Script(const std::string& sql) = 0;
    // Whether a table of that name exists.
    virtual bool HasTable(const std::string& name) = 0;
};

} // namespace qv
