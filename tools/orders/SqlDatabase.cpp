/*
 * Implements TSqlDatabase twice, once for an SQLite file and once for a PostgreSQL server, and
 * Open picks one by the address's scheme. Both keep a cache of prepared statements keyed by the
 * SQL text they were given. Both pass every parameter as text or NULL after Storable has replaced
 * NUL bytes. Both guard each statement with TRunning, so a row callback cannot start a second
 * statement. Errors become Exception with the database's name, and a lock wait that runs out after
 * kWaitSeconds gets its own busy message. Open refuses a server address that carries a password
 * before any connection is tried.
 */
#include "SqlDatabase.h"

#include "base/Exception.h"

#include <algorithm>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unordered_map>

namespace qv {

namespace {

// Used as SQLite's busy timeout in milliseconds (600 * 1000) and as PostgreSQL's lock_timeout in
// seconds. The "ten minutes" in both busy messages is this value.
constexpr int kWaitSeconds = 600; // for another import to finish

// Marks a statement as running, so that a row handler cannot start another:
// a PostgreSQL connection streams one result at a time.
class TRunning {
public:
    // Run and Script both take the flag, so a row callback that calls either one on the same
    // database throws here instead of interleaving statements.
    explicit TRunning(bool& flag) : flag_(flag) {
        if (flag_) throw Exception("internal error: a statement was run while another gave its rows");
        flag_ = true;
    }
    // Clears the flag on every exit, also when the statement throws, so a failed statement does
    // not block later ones. When the constructor itself throws, no destructor runs and the outer
    // statement keeps its flag.
    ~TRunning() { flag_ = false; }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;

private:
    // Refers to the database's running_ member. The object lives only on the stack of one Run or
    // Script call.
    bool& flag_;
};

// PostgreSQL's text holds no NUL; one from a hostile order would stop every
// import at that message. Both kinds of database get the control picture "␀".
const std::vector<TSqlValue>& Storable(const std::vector<TSqlValue>& params, std::vector<TSqlValue>& copy) {
    // A NULL parameter (an empty optional) has no text and never counts.
    auto hasNul = [](const TSqlValue& p) { return p && p->find('\0') != std::string::npos; };
    // In the common case the caller's vector is returned untouched and no copy is made.
    if (std::none_of(params.begin(), params.end(), hasNul)) return params;
    copy = params;
    for (auto& p : copy) {
        if (!hasNul(p)) continue;
        std::string text;
        // Each NUL byte becomes those three bytes and every other byte is kept, so a 3-byte "a\0b"
        // grows to 5 bytes.
        for (const char c : *p) text += c == '\0' ? std::string("\xE2\x90\x80") : std::string(1, c);
        p = std::move(text);
    }
    // The result refers either to params or to copy, so the caller must keep copy alive for as
    // long as it uses the result.
    return copy;
}

// ------------------------------------------------------------------ SQLite

class TSqliteDatabase final : public TSqlDatabase {
public:
    // Without `create`, a missing file is an error rather than a new empty database.
    // SQLITE_OPEN_EXRESCODE makes error codes extended, and Fail masks them back down.
    TSqliteDatabase(const std::string& path, bool create) : name_(path) {
        const int flags = (create ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE) |
                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
        // sqlite3_open_v2 can hand back a handle even when it fails. Its message is then more
        // precise than the bare code's, and the handle must still be closed.
        const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw Exception("cannot open the database \"" + path + "\": " + why);
        }
        // A locked database is retried for up to kWaitSeconds before a statement gives
        // SQLITE_BUSY.
        sqlite3_busy_timeout(db_, kWaitSeconds * 1000);
        // Readers go on while an import runs, and an import killed half-way
        // leaves its pages behind, never in the database.
        try {
            Script("PRAGMA journal_mode = WAL");
        } catch (...) {
            // A file that is no database: no destructor runs for a half-made object.
            sqlite3_close(db_);
            db_ = nullptr;
            throw;
        }
    }
    ~TSqliteDatabase() override {
        // Statements are finalized before the close, because sqlite3_close refuses a connection
        // that still has prepared statements.
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        // An open transaction (autocommit off) is rolled back explicitly before closing.
        if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }

    const std::string& Name() const override { return name_; }
    bool IsServer() const override { return false; }
    // IMMEDIATE takes the write lock at once. A second import therefore waits at its BEGIN under
    // the busy timeout, instead of failing later when it first writes.
    void BeginImport() override { Script("BEGIN IMMEDIATE"); }
    void Begin() override { Script("BEGIN"); }
    void Commit() override { Script("COMMIT"); }
    void Rollback() override {
        // ROLLBACK with no open transaction would be an error, so Rollback can be called whether
        // or not a transaction was begun.
        if (!sqlite3_get_autocommit(db_)) Script("ROLLBACK");
    }

    void Run(const std::string& sql, const std::vector<TSqlValue>& given,
             const std::function<void(const TSqlRow&)>& row) override {
        TRunning running(running_);
        std::vector<TSqlValue> copy;
        // copy is declared before reset, so it is destroyed only after the bindings that point
        // into it have been cleared.
        const std::vector<TSqlValue>& params = Storable(given, copy);
        sqlite3_stmt* s = Prepared(sql);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            // SQLITE_STATIC binds the strings without copying them; they stay valid because params
            // outlives every step and the bindings are cleared on the way out. The index is i + 1
            // because SQLite counts parameters from 1, so $1 binds params[0].
            const int rc = params[i] ? sqlite3_bind_text64(s, at, params[i]->data(), params[i]->size(),
                                                           SQLITE_STATIC, SQLITE_UTF8)
                                     : sqlite3_bind_null(s, at);
            if (rc != SQLITE_OK) Fail();
        }
        // Resets the statement and drops its bindings on every exit, including when Fail or the
        // row callback throws, so the cached statement can be reused by the next Run.
        struct TReset {
            sqlite3_stmt* s;
            ~TReset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{s};
        for (;;) {
            const int rc = sqlite3_step(s);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) Fail();
            // Without a callback the rows are still stepped through, so the statement runs to
            // completion.
            if (!row) continue;
            TSqlRow values(static_cast<std::size_t>(sqlite3_column_count(s)));
            for (std::size_t c = 0; c < values.size(); ++c) {
                const int at = static_cast<int>(c);
                // A NULL column stays an empty optional; every other type is read as text.
                if (sqlite3_column_type(s, at) == SQLITE_NULL) continue;
                // The text is fetched before the byte count, so the length is that of the text
                // form. The length, not a terminator, bounds the value, so text holding NUL bytes
                // is kept whole. A null pointer for an empty value becomes "".
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
                values[c].emplace(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, at)));
            }
            row(values);
        }
    }

    void Script(const std::string& sql) override {
        TRunning running(running_);
        // sqlite3_exec runs each ";"-separated statement in turn, so one call serves a whole
        // script.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }

    bool HasTable(const std::string& name) override {
        bool found = false;
        // Prepared rewrites $1 to ?1 here, as it does in any other statement.
        Run("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1", {name},
            [&](const TSqlRow&) { found = true; });
        return found;
    }

private:
    [[noreturn]] void Fail() {
        const int code = sqlite3_extended_errcode(db_);
        std::string why = sqlite3_errmsg(db_);
        // The low byte of an extended code is its primary code, so every SQLITE_BUSY variant gets
        // the busy message.
        if ((code & 0xFF) == SQLITE_BUSY) why = "it is busy: another import has held it for ten minutes";
        throw Exception("the database \"" + name_ + "\": " + why);
    }

    // SQLite numbers "?N" as PostgreSQL does "$N".
    sqlite3_stmt* Prepared(const std::string& sql) {
        // The cache is keyed by the original SQL, so a repeated statement skips both the rewrite
        // and the prepare. For example, "... WHERE name = $1" is prepared as "... WHERE name =
        // ?1".
        if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
        std::string text = sql;
        for (char& c : text)
            if (c == '$') c = '?';
        sqlite3_stmt* s = nullptr;
        // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused.
        if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()), SQLITE_PREPARE_PERSISTENT,
                               &s, nullptr) != SQLITE_OK)
            Fail();
        // Only a statement that prepared successfully is cached; a failure leaves the map
        // unchanged.
        statements_.emplace(sql, s);
        return s;
    }

    std::string name_;
    sqlite3* db_ = nullptr;
    // Owns the prepared statements, which the destructor finalizes.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    bool running_ = false;
};

// -------------------------------------------------------------- PostgreSQL

class TPostgresDatabase final : public TSqlDatabase {
public:
    explicit TPostgresDatabase(const std::string& address) : name_(address) {
        // Earlier keywords give way to those of the address: its own
        // connect_timeout wins over ours.
        const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
        const char* values[] = {"30", "quorvel-orders", address.c_str(), nullptr};
        // With expand_dbname set to 1, the dbname value may be a whole connection string or URI.
        // Because later keywords override earlier ones, settings in the address win over the two
        // defaults listed before it.
        conn_ = PQconnectdbParams(keywords, values, 1);
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // PQconnectdbParams returns null only when it cannot allocate the connection object.
            const std::string why = conn_ ? Trimmed(PQerrorMessage(conn_)) : "no memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw Exception("cannot connect to the database \"" + address + "\": " + why);
        }
        // Runs once per connection. Text is exchanged as UTF-8. A lock wait ends after
        // kWaitSeconds with SQLSTATE 55P03, which ErrorText turns into the busy message. Notices
        // below warning level are not sent.
        Script("SET client_encoding = 'UTF8'; SET lock_timeout = '" + std::to_string(kWaitSeconds) +
               "s'; SET client_min_messages = 'warning'");
    }
    ~TPostgresDatabase() override { PQfinish(conn_); } // an open transaction is rolled back

    const std::string& Name() const override { return name_; }
    bool IsServer() const override { return true; }
    // pg_advisory_xact_lock holds its lock until the transaction ends. A second import blocks at
    // this call until then, or until lock_timeout ends the wait.
    void BeginImport() override {
        Script("BEGIN");
        // One import at a time: two would both take a new order for their own.
        Script("SELECT pg_advisory_xact_lock(7316470911)");
    }
    void Begin() override { Script("BEGIN"); }
    void Commit() override { Script("COMMIT"); }
    void Rollback() override {
        // Any status other than idle is rolled back, including an open transaction that has
        // already failed; idle means there is nothing to undo.
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Script("ROLLBACK");
    }

    void Run(const std::string& sql, const std::vector<TSqlValue>& given,
             const std::function<void(const TSqlRow&)>& row) override {
        TRunning running(running_);
        std::vector<TSqlValue> copy;
        const std::vector<TSqlValue>& params = Storable(given, copy);
        // This is the server-side statement name, such as "q1", not the SQL.
        const std::string& statement = Prepared(sql);
        std::vector<const char*> values;
        // The pointers point into params' strings, which outlive the call. A null pointer sends
        // SQL NULL, and with null lengths and formats every value travels as text.
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        // Sending asynchronously is what makes PQsetSingleRowMode possible; it must be called
        // right after the send and before the first PQgetResult.
        if (PQsendQueryPrepared(conn_, statement.c_str(), static_cast<int>(values.size()), values.data(),
                                nullptr, nullptr, 0) != 1)
            Fail(nullptr);
        // Row by row, so that a long list never waits whole in memory.
        PQsetSingleRowMode(conn_);
        std::string error;
        // Results are read until PQgetResult returns null, because the connection accepts no new
        // command before that. Errors are therefore only remembered here and thrown after the
        // loop.
        while (PGresult* r = PQgetResult(conn_)) {
            const ExecStatusType status = PQresultStatus(r);
            // After the first error, further rows are read but not handed on, and only that first
            // error is kept.
            if (status == PGRES_SINGLE_TUPLE && row && error.empty()) {
                TSqlRow values(static_cast<std::size_t>(PQnfields(r)));
                for (std::size_t c = 0; c < values.size(); ++c) {
                    const int at = static_cast<int>(c);
                    if (!PQgetisnull(r, 0, at))
                        values[c].emplace(PQgetvalue(r, 0, at),
                                          static_cast<std::size_t>(PQgetlength(r, 0, at)));
                }
                try {
                    row(values);
                } catch (const std::exception& e) {
                    error = e.what(); // the rest of the result is read off first
                }
            } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK &&
                       status != PGRES_COMMAND_OK && error.empty()) {
                // In single-row mode the final PGRES_TUPLES_OK carries no row. Any status other
                // than the three successful ones is an error.
                error = ErrorText(r);
            }
            PQclear(r);
        }
        if (!error.empty()) throw Exception(error);
    }

    void Script(const std::string& sql) override {
        TRunning running(running_);
        PGresult* r = PQexec(conn_, sql.c_str());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(r);
        PQclear(r);
    }

    bool HasTable(const std::string& name) override {
        bool found = false;
        // to_regclass gives NULL rather than an error for a name that does not exist. The boolean
        // arrives as text, "t" from the server.
        Run("SELECT to_regclass($1) IS NOT NULL", {name},
            [&](const TSqlRow& r) { found = r[0] && (*r[0] == "t" || *r[0] == "true"); });
        return found;
    }

private:
    // libpq messages end with a newline. Trailing newlines and spaces are cut so that a message
    // fits on one line.
    static std::string Trimmed(const char* text) {
        std::string s = text ? text : "";
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
    std::string ErrorText(const PGresult* r) {
        // Without a result (a failed send), the connection's message is used; an empty result
        // message falls back to it as well.
        std::string why = Trimmed(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        if (why.empty()) why = Trimmed(PQerrorMessage(conn_));
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        if (state && std::string_view(state) == "55P03")
            why = "it is busy: another import has held it for ten minutes";
        return "the database \"" + name_ + "\": " + why;
    }
    [[noreturn]] void Fail(PGresult* r) {
        const std::string why = ErrorText(r);
        PQclear(r);
        throw Exception(why);
    }

    const std::string& Prepared(const std::string& sql) {
        if (const auto it = statements_.find(sql); it != statements_.end()) return it->second;
        // Names run q1, q2, ... by the cache's size. A failed prepare adds nothing, so its name is
        // reused by the next attempt and names stay unique on the connection.
        std::string name = "q";
        name += std::to_string(statements_.size() + 1);
        PGresult* r = PQprepare(conn_, name.c_str(), sql.c_str(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK) Fail(r);
        PQclear(r);
        return statements_.emplace(sql, std::move(name)).first->second;
    }

    std::string name_;
    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> statements_;
    bool running_ = false;
};

// True when the address carries a password: "user:secret@" or "password=".
bool HasPassword(std::string_view address) {
    std::string_view rest = address.substr(address.find("://") + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos)
        return true;
    const auto query = rest.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view params = rest.substr(query + 1);
    while (!params.empty()) {
        const auto amp = params.find('&');
        const std::string_view p = params.substr(0, amp);
        if (p.substr(0, 9) == "password=") return true;
        if (amp == std::string_view::npos) break;
        params.remove_prefix(amp + 1);
    }
    return false;
}

} // namespace

bool TSqlDatabase::IsServerAddress(std::string_view target) {
    // substr stops at the end of the string, so a target shorter than the scheme simply compares
    // unequal.
    return target.substr(0, 13) == "postgresql://" || target.substr(0, 11) == "postgres://";
}

std::unique_ptr<TSqlDatabase> TSqlDatabase::Open(const std::string& target, bool create) {
    if (target.empty()) throw Exception("an empty database name");
    if (!IsServerAddress(target)) return std::make_unique<TSqliteDatabase>(target, create);
    // The check runs before any connection, so a refused address is never sent anywhere.
    if (HasPassword(target))
        throw Exception("the database address holds a password, which anyone on this machine could read "
                        "from the process list: put it in ~/.pgpass or in the file PGPASSFILE names");
    return std::make_unique<TPostgresDatabase>(target);
}

} // namespace qv
