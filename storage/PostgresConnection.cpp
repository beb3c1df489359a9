#include "storage/PostgresConnection.h"

#include <libpq-fe.h>

#include <endian.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tachyra::server {

namespace {

constexpr unsigned Int8Oid = 20, ByteaOid = 17, TextOid = 25;
constexpr int Binary = 1;

// libpq's message on one line.
std::string OneLine(const char* message)
{
    std::string line = message ? message : "";
    for (std::size_t at; (at = line.find("\n\t")) != std::string::npos;)
        line.replace(at, 2, " ");
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.empty() ? "no reason given" : line;
}

// A database that is gone, shutting down (class 08, 57P..) or past its
// deadline (57014: our statement_timeout cancelled the statement) fails every
// operation after it the same way.
bool Unavailable(const std::string& sqlState)
{
    return sqlState.starts_with("08") || sqlState.starts_with("57P") || sqlState == "57014";
}

} // namespace

PostgresError::PostgresError(const std::string& message, const std::string& sqlState, bool lost, bool timedOut)
    : StorageError(message, sqlState == "53100", lost || timedOut || Unavailable(sqlState)), sqlState_(sqlState),
      lost_(lost || timedOut), timedOut_(timedOut)
{
}

bool PostgresError::retry() const { return sqlState_ == "40001" || sqlState_ == "40P01"; }

PostgresValue Int8(int64_t value)
{
    const uint64_t big = htobe64(static_cast<uint64_t>(value));
    return {Int8Oid, std::string(reinterpret_cast<const char*>(&big), sizeof big)};
}

PostgresValue Bytea(std::string bytes) { return {ByteaOid, std::move(bytes)}; }

PostgresValue Text(std::string text) { return {TextOid, std::move(text)}; }

PostgresResult::~PostgresResult() { PQclear(result_); }

PostgresResult& PostgresResult::operator=(PostgresResult&& other) noexcept
{
    if (this != &other) {
        PQclear(result_);
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

int PostgresResult::rows() const { return result_ ? PQntuples(result_) : 0; }

int64_t PostgresResult::integer(int row, int column) const
{
    const char* value = PQgetvalue(result_, row, column);
    switch (PQgetlength(result_, row, column)) {
    case 2: {
        uint16_t big;
        std::memcpy(&big, value, sizeof big);
        return static_cast<int16_t>(be16toh(big));
    }
    case 4: {
        uint32_t big;
        std::memcpy(&big, value, sizeof big);
        return static_cast<int32_t>(be32toh(big));
    }
    case 8: {
        uint64_t big;
        std::memcpy(&big, value, sizeof big);
        return static_cast<int64_t>(be64toh(big));
    }
    default:
        return 0;
    }
}

std::string PostgresResult::bytes(int row, int column) const
{
    return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
}

int64_t PostgresResult::changed() const
{
    const char* count = result_ ? PQcmdTuples(result_) : "";
    return *count ? std::stoll(count) : 0;
}

PostgresConnection::PostgresConnection(std::string url, std::chrono::milliseconds timeout, bool readOnly)
    : url_(std::move(url)), timeout_(std::max(timeout, std::chrono::milliseconds(1))), readOnly_(readOnly)
{
}

PostgresConnection::~PostgresConnection() { close(); }

void PostgresConnection::startOperation(std::chrono::milliseconds longer)
{
    deadline_ = std::chrono::steady_clock::now() + std::max(timeout_, longer);
}

bool PostgresConnection::waitFor(short events)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd socket{PQsocket(conn_), events, 0};
        const int ready = ::poll(&socket, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        // An error on the socket is for libpq to find and name.
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

void PostgresConnection::timedOut(const std::string& what)
{
    close();
    const auto seconds = std::chrono::duration<double>(timeout_).count();
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", seconds);
    throw PostgresError(what + ": the database did not answer within " + limit + " s", "", true, true);
}

void PostgresConnection::lostConnection(const std::string& what)
{
    const std::string reason = OneLine(conn_ ? PQerrorMessage(conn_) : "out of memory");
    close();
    throw PostgresError(what + ": " + reason, "", true);
}

void PostgresConnection::connect()
{
    close();
    const std::string userTimeout = std::to_string(timeout_.count());
    // Ours first: what the URL names itself takes their place. Keep-alives
    // and the TCP user time-out end a connection whose peer went silent
    // (they do nothing on a Unix socket; the deadline covers that).
    const char* keywords[] = {"application_name", "keepalives",       "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname",          nullptr};
    const char* values[] = {"tachyra-server", "1", "10", "5", "3", userTimeout.c_str(), url_.c_str(), nullptr};
    const std::string what = "cannot connect to the database " + ShownPostgresUrl(url_);
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) == CONNECTION_BAD)
        lostConnection(what);
    for (PostgresPollingStatusType state = PGRES_POLLING_WRITING; state != PGRES_POLLING_OK;) {
        if (state == PGRES_POLLING_FAILED)
            lostConnection(what);
        if (!waitFor(state == PGRES_POLLING_READING ? POLLIN : POLLOUT))
            timedOut(what);
        state = PQconnectPoll(conn_);
    }
    // From here on a full socket buffer never blocks the thread.
    if (PQsetnonblocking(conn_, 1) != 0)
        lostConnection(what);
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // A submission is answered only once its commit is on disk: not where the
    // database defaults to commits that return before that (a stronger
    // setting, waiting for standbys too, stays). A statement stops at the
    // deadline on the database's side too, unless the database has a limit
    // of its own.
    const std::string limit = std::to_string(timeout_.count());
    std::string setup =
        "SELECT set_config('synchronous_commit', 'on', false) WHERE current_setting('synchronous_commit') = 'off';"
        "SELECT set_config('statement_timeout', '" +
        limit + "', false) WHERE current_setting('statement_timeout') = '0'";
    if (readOnly_)
        setup += ";SET default_transaction_read_only = on";
    execute(setup.c_str());
}

bool PostgresConnection::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

void PostgresConnection::close()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
}

pg_result* PostgresConnection::finish(const char* what)
{
    // Everything sent, taking in what comes meanwhile (libpq's advice for
    // connections that do not block).
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed == 0)
            break;
        if (flushed < 0)
            lostConnection(what);
        if (!waitFor(POLLIN | POLLOUT))
            timedOut(what);
        if (!PQconsumeInput(conn_))
            lostConnection(what);
    }
    pg_result* kept = nullptr;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!waitFor(POLLIN)) {
                PQclear(kept);
                timedOut(what);
            }
            if (!PQconsumeInput(conn_)) {
                PQclear(kept);
                lostConnection(what);
            }
        }
        pg_result* next = PQgetResult(conn_);
        if (!next)
            return kept;
        // As PQexec does: the last result, except that a failure stays.
        const bool keptFailed = kept && PQresultStatus(kept) != PGRES_COMMAND_OK &&
                                PQresultStatus(kept) != PGRES_TUPLES_OK;
        if (keptFailed) {
            PQclear(next);
        } else {
            PQclear(kept);
            kept = next;
        }
    }
}

PostgresResult PostgresConnection::checked(pg_result* raw, const char* what)
{
    PostgresResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const char* state = raw ? PQresultErrorField(raw, PG_DIAG_SQLSTATE) : nullptr;
    const std::string reason = OneLine(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_));
    const bool lost = !connected();
    if (lost)
        close();
    throw PostgresError(std::string(what) + ": " + reason, state ? state : "", lost);
}

PostgresResult PostgresConnection::execute(const char* sql)
{
    if (!connected())
        throw PostgresError("the connection to the database is closed", "", true);
    if (!PQsendQuery(conn_, sql))
        lostConnection("a statement failed");
    return checked(finish("a statement failed"), "a statement failed");
}

PostgresResult PostgresConnection::run(const char* sql, const std::vector<PostgresValue>& values)
{
    if (!connected())
        throw PostgresError("the connection to the database is closed", "", true);
    std::vector<unsigned> types;
    std::vector<const char*> data;
    std::vector<int> lengths, formats;
    for (const PostgresValue& value : values) {
        types.push_back(value.type);
        data.push_back(value.bytes.data());
        lengths.push_back(static_cast<int>(value.bytes.size()));
        formats.push_back(Binary);
    }
    auto name = prepared_.find(sql);
    if (name == prepared_.end()) {
        const std::string statement = "s" + std::to_string(prepared_.size() + 1);
        const std::string text = PostgresMarkers(sql);
        if (!PQsendPrepare(conn_, statement.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()))
            lostConnection("cannot prepare a statement");
        checked(finish("cannot prepare a statement"), "cannot prepare a statement");
        name = prepared_.emplace(sql, statement).first;
    }
    if (!PQsendQueryPrepared(conn_, name->second.c_str(), static_cast<int>(data.size()), data.data(), lengths.data(),
                             formats.data(), Binary))
        lostConnection("a statement failed");
    return checked(finish("a statement failed"), "a statement failed");
}

void PostgresConnection::rollback() noexcept
{
    if (!connected() || PQtransactionStatus(conn_) == PQTRANS_IDLE)
        return;
    try {
        execute("ROLLBACK");
    } catch (const PostgresError&) {
        // Past the deadline or gone: the connection is closed, and with it
        // the transaction.
        close();
    }
}

std::string PostgresMarkers(std::string_view sql)
{
    std::string text(sql);
    char quote = 0; // inside '...' or "...", where a ? is the character itself
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && at + 1 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9') {
            text[at] = '$';
        }
    }
    return text;
}

std::string ShownPostgresUrl(const std::string& url)
{
    std::string shown = url;
    // postgresql://user:password@host/...
    const std::size_t scheme = shown.find("://");
    if (scheme != std::string::npos) {
        const std::size_t authority = scheme + 3;
        const std::size_t end = shown.find_first_of("/?", authority);
        const std::size_t at = shown.rfind('@', end == std::string::npos ? shown.size() : end);
        if (at != std::string::npos && at >= authority) {
            const std::size_t colon = shown.find(':', authority);
            if (colon != std::string::npos && colon < at)
                shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    // ...?password=... or key=value text with password=...
    for (std::size_t at = 0; (at = shown.find("password=", at)) != std::string::npos;) {
        const bool starts = at == 0 || shown[at - 1] == '?' || shown[at - 1] == '&' || shown[at - 1] == ' ';
        at += 9;
        if (!starts)
            continue;
        const std::size_t end = shown.find_first_of("& ", at);
        shown.replace(at, (end == std::string::npos ? shown.size() : end) - at, "***");
    }
    return shown;
}

} // namespace tachyra::server
