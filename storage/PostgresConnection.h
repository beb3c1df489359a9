#pragma once
// One connection to PostgreSQL through libpq: statements prepared once per
// connection, values and results in binary form (labels and reports are
// bytes), and failures told apart: the connection lost, a transaction that
// may simply be tried again, a full disk. Every wait for the database ends at
// the deadline of the operation under way: libpq is driven without blocking,
// and a database that does not answer in time loses its connection (a server
// that is stopped cannot take a cancel request either).
#include "storage/Storage.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace tachyra::server {

// A failed statement. `lost`: the connection is gone (it is closed, the next
// statement connects again); `timedOut`: the database did not answer before
// the deadline (the connection is closed too); `retry`: a deadlock or
// serialization failure, the transaction may be run again.
class PostgresError : public StorageError {
public:
    PostgresError(const std::string& message, const std::string& sqlState, bool lost, bool timedOut = false);
    const std::string& sqlState() const { return sqlState_; }
    bool lost() const { return lost_; }
    bool timedOut() const { return timedOut_; }
    bool retry() const;

private:
    std::string sqlState_;
    bool lost_;
    bool timedOut_;
};

// A value for a statement's parameter.
struct PostgresValue {
    unsigned type; // the type's oid
    std::string bytes;
};
PostgresValue Int8(int64_t value);
PostgresValue Bytea(std::string bytes);
PostgresValue Text(std::string text);

class PostgresResult {
public:
    explicit PostgresResult(pg_result* result = nullptr) : result_(result) {}
    ~PostgresResult();
    PostgresResult(PostgresResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PostgresResult& operator=(PostgresResult&& other) noexcept;
    PostgresResult(const PostgresResult&) = delete;
    PostgresResult& operator=(const PostgresResult&) = delete;

    int rows() const;
    // A binary integer column (2, 4 or 8 bytes).
    int64_t integer(int row, int column) const;
    std::string bytes(int row, int column) const;
    // Rows changed by an INSERT, UPDATE or DELETE.
    int64_t changed() const;

private:
    pg_result* result_;
};

class PostgresConnection {
public:
    // Does not connect yet. `url` is a libpq connection URL or key=value text;
    // `timeout` bounds each operation (see startOperation()), and is also the
    // connection's statement_timeout and TCP user time-out. `readOnly`: every
    // transaction on it is read-only, so the database refuses any write.
    PostgresConnection(std::string url, std::chrono::milliseconds timeout, bool readOnly = false);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // The deadline of every wait from now on: `timeout` from now, or
    // `longer` when that is longer.
    void startOperation(std::chrono::milliseconds longer = {});

    // Throws PostgresError (lost) with libpq's reason.
    void connect();
    bool connected() const;
    void close();

    // Statements without parameters, several at once allowed (text results).
    PostgresResult execute(const char* sql);
    // A statement with parameters, prepared at its first use on this
    // connection; its markers may be ?1, ?2, ... as well as $1, $2, ...
    PostgresResult run(const char* sql, const std::vector<PostgresValue>& values = {});
    // Ends a failed transaction, if the connection still stands.
    void rollback() noexcept;

private:
    PostgresResult checked(pg_result* result, const char* what);
    // Sends what was queued and collects the statement's result (the last
    // one, or the first that failed), waiting at most until the deadline.
    pg_result* finish(const char* what);
    // Waits until the socket is ready for `events` (poll(2)); false at the deadline.
    bool waitFor(short events);
    [[noreturn]] void timedOut(const std::string& what);
    [[noreturn]] void lostConnection(const std::string& what);

    std::string url_;
    std::chrono::milliseconds timeout_;
    bool readOnly_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    pg_conn* conn_ = nullptr;
    std::map<const char*, std::string> prepared_; // statement text -> its name
};

// `sql` with its parameter markers ?1, ?2, ... written $1, $2, ..., as
// PostgreSQL takes them; a ? in a quoted literal or name stays.
std::string PostgresMarkers(std::string_view sql);

// The URL with any password in it replaced, for messages.
std::string ShownPostgresUrl(const std::string& url);

} // namespace tachyra::server
