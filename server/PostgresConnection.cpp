#include "server/PostgresConnection.h"

#include <libpq-fe.h>

#include <endian.h>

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

} // namespace

PostgresError::PostgresError(const std::string& message, const std::string& sqlState, bool lost)
    : StorageError(message, sqlState == "53100"), sqlState_(sqlState), lost_(lost)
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

PostgresConnection::PostgresConnection(std::string url) : url_(std::move(url)) {}

PostgresConnection::~PostgresConnection() { close(); }

void PostgresConnection::connect()
{
    close();
    // Ours first: what the URL names itself takes their place.
    const char* keywords[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "tachyra-server", url_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string reason = OneLine(conn_ ? PQerrorMessage(conn_) : "out of memory");
        close();
        throw PostgresError("cannot connect to the database " + ShownPostgresUrl(url_) + ": " + reason, "", true);
    }
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    // A submission is answered only once its commit is on disk: not where the
    // database defaults to commits that return before that (a stronger
    // setting, waiting for standbys too, stays).
    execute("SELECT set_config('synchronous_commit', 'on', false) WHERE current_setting('synchronous_commit') = 'off'");
}

bool PostgresConnection::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

void PostgresConnection::close()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    prepared_.clear();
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
    return checked(PQexec(conn_, sql), "a statement failed");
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
        checked(PQprepare(conn_, statement.c_str(), sql, static_cast<int>(types.size()), types.data()),
                "cannot prepare a statement");
        name = prepared_.emplace(sql, statement).first;
    }
    return checked(PQexecPrepared(conn_, name->second.c_str(), static_cast<int>(data.size()), data.data(),
                                  lengths.data(), formats.data(), Binary),
                   "a statement failed");
}

void PostgresConnection::rollback() noexcept
{
    if (connected() && PQtransactionStatus(conn_) != PQTRANS_IDLE)
        PQclear(PQexec(conn_, "ROLLBACK"));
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
