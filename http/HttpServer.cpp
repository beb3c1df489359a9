#include "http/HttpServer.h"

#include "common/Text.h"
#include "http/FileAnswer.h"
#include "http/Log.h"
#include "http/ResponseHeader.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace tachyra::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session;

constexpr std::size_t MaxLogLine = 511;

// The request target as it may stand in the log: printable ASCII, the rest as
// %XX, at most 200 characters; "-" for none.
void AppendLogged(std::string& out, std::string_view target)
{
    static const char Digits[] = "0123456789ABCDEF";
    if (target.empty()) {
        out += '-';
        return;
    }
    for (const char c : target.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 32 && byte < 127) {
            out += c;
        } else {
            out += '%';
            out += Digits[byte >> 4];
            out += Digits[byte & 0xF];
        }
    }
    if (target.size() > 200)
        out += "...";
}

void AppendNumber(std::string& out, std::size_t number)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, number).ptr);
}

// "2026-12-31T08:42:49.123Z"; the text up to the seconds is made once a second
// on each thread.
void AppendLogTime(std::string& out)
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto second = floor<seconds>(now);
    thread_local sys_seconds madeFor{};
    thread_local char made[40] = "";
    if (second != madeFor) {
        const auto day = floor<days>(second);
        const year_month_day date{day};
        const hh_mm_ss clock{second - day};
        std::snprintf(made, sizeof made, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                      static_cast<int>(clock.seconds().count()));
        madeFor = second;
    }
    const auto ms = static_cast<unsigned>((now - second).count());
    out += made;
    out += '.';
    out += static_cast<char>('0' + ms / 100);
    out += static_cast<char>('0' + ms / 10 % 10);
    out += static_cast<char>('0' + ms % 10);
    out += 'Z';
}

// A short answer that fits the socket's buffer, then the door: for
// connections refused before any request is read.
void Refuse(tcp::socket& socket)
{
    static const std::string BusyBody = "{\"message\":\"too many open connections\",\"status\":\"unavailable\"}\n";
    static const std::string Busy =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
        "Connection: close\r\nContent-Length: " +
        std::to_string(BusyBody.size()) + "\r\n\r\n" + BusyBody;
    beast::error_code ignored;
    socket.non_blocking(true, ignored);
    socket.write_some(asio::buffer(Busy), ignored);
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

std::string PeerText(const tcp::socket& socket)
{
    beast::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    return error ? std::string("an unknown address") : AddressText(peer.address());
}

// A request target in absolute form ("http://host:port/path?query", which a
// client may send to any server, not only to a proxy) as the path and query it
// names, whatever the host; any other target as it is.
std::string OriginForm(std::string_view target)
{
    const std::size_t schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos || target.starts_with('/'))
        return std::string(target);
    std::string scheme(target.substr(0, schemeEnd));
    for (char& c : scheme)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (scheme != "http" && scheme != "https")
        return std::string(target);
    // The authority ends where the path or the query begins.
    const std::string_view rest = target.substr(schemeEnd + 3);
    const std::size_t path = rest.find_first_of("/?");
    if (path == std::string_view::npos)
        return "/";
    return (rest[path] == '?' ? "/" : "") + std::string(rest.substr(path));
}

// A request's Transfer-Encoding, all its lines as one list: nothing when it
// has none; else the answer when it is anything but exactly "chunked" (the
// only coding read here), since the body's end would then be unknown.
std::optional<Reply> RefusedTransferEncoding(const http::request<http::string_body>& message)
{
    const auto lines = message.equal_range(http::field::transfer_encoding);
    if (lines.first == lines.second)
        return std::nullopt;
    std::vector<std::string> codings;
    for (auto line = lines.first; line != lines.second; ++line) {
        std::string_view list(line->value().data(), line->value().size());
        for (;;) {
            const std::size_t comma = list.find(',');
            codings.emplace_back(Trimmed(list.substr(0, comma)));
            if (comma == std::string_view::npos)
                break;
            list.remove_prefix(comma + 1);
        }
    }
    if (codings.size() == 1 && beast::iequals(codings.front(), "chunked"))
        return std::nullopt;
    if (codings.size() > 1 && beast::iequals(codings.back(), "chunked") &&
        std::none_of(codings.begin(), codings.end() - 1,
                     [](const std::string& c) { return beast::iequals(c, "chunked") || c.empty(); }))
        return ErrorReply(501, "not implemented", "a request body may only be chunked, with no other transfer coding");
    return ErrorReply(400, "bad request", "the request's Transfer-Encoding is not \"chunked\"");
}

} // namespace

struct HttpServer::State {
    State(Handler handler, HttpLimits limits) : handler(std::move(handler)), limits(std::move(limits)) {}

    // One loop per thread, each connection on one of them: the threads share
    // no queue, so they do not contend for it.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::size_t nextLoop = 0;
    asio::io_context ioc; // the first loop: listening, signals
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptRetry{ioc};
    asio::signal_set hangUps{ioc};
    // Held for the moment the process runs out of descriptors: let go, it
    // makes room to accept a connection and answer it 503.
    std::FILE* spareDescriptor = std::fopen("/dev/null", "rb");
    const Handler handler;
    const HttpLimits limits;
    std::atomic<std::size_t> connections{0};
    std::mutex groupsMutex;
    std::unordered_map<std::string, std::size_t> perGroup; // open connections by ConnectionGroup
    std::atomic<bool> stopping{false};
    // sendfile has no MSG_NOSIGNAL: bodies go from files only where a reader
    // that has gone costs no SIGPIPE, that is while the process ignores it.
    bool sendFiles = false;
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;

    ~State()
    {
        if (spareDescriptor)
            std::fclose(spareDescriptor);
    }

    void accept(const std::shared_ptr<State>& self);
    void acceptWithoutDescriptors(const std::shared_ptr<State>& self, const beast::error_code& error);
    // Counts a connection of `group` in, unless that group is at its cap.
    bool admit(const std::string& group);
    void release(const std::string& group);
    void awaitHangUp(const std::shared_ptr<State>& self);
    void stop();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<HttpServer::State> state, tcp::socket socket, IpAddress peer, std::string group)
        : state_(std::move(state)), socket_(std::move(socket)), timer_(socket_.get_executor()), peer_(Unmapped(peer)),
          group_(std::move(group))
    {
    }
    ~Session()
    {
        if (!group_.empty())
            state_->release(group_);
        --state_->connections;
    }

    void start()
    {
        // An answer from a file is sent by hand, and must never wait in the kernel.
        beast::error_code ignored;
        socket_.native_non_blocking(true, ignored);
        {
            std::lock_guard lock(state_->sessionsMutex);
            place_ = state_->sessions.insert(state_->sessions.end(), weak_from_this());
        }
        readRequest();
    }

    // Shutting down: a connection that waits for a request closes now, one
    // that is in a request closes after its answer.
    void stopWhenIdle()
    {
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (self->waitingForRequest())
                self->close();
            else
                self->closeAfterAnswer_ = true;
        });
    }

private:
    bool waitingForRequest() const { return reading_ && buffer_.size() == 0 && !(parser_ && parser_->got_some()); }

    // The time-out of what the connection does now: reading a request,
    // writing an answer, lingering. The timer waits for one deadline at a
    // time and, when the deadline has moved on meanwhile, waits again for
    // what is left: a request moves the deadline, it does not cancel and
    // start a wait.
    void arm() { armFor(state_->limits.timeout); }
    void armFor(std::chrono::steady_clock::duration after)
    {
        deadline_ = std::chrono::steady_clock::now() + after;
        if (!timerWaiting_ || timer_.expiry() > deadline_)
            awaitDeadline();
    }
    void disarm() { deadline_ = std::chrono::steady_clock::time_point::max(); }
    void awaitDeadline()
    {
        timerWaiting_ = true;
        const unsigned generation = ++timerGeneration_;
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code error) {
            if (generation != self->timerGeneration_)
                return; // a wait for a nearer deadline took its place, or the connection closed
            self->timerWaiting_ = false;
            if (error || self->deadline_ == std::chrono::steady_clock::time_point::max())
                return;
            if (std::chrono::steady_clock::now() < self->deadline_)
                return self->awaitDeadline();
            if (self->lingering_)
                return self->close();
            self->timedOut_ = true;
            beast::error_code ignored;
            self->socket_.cancel(ignored);
        });
    }
    void stopTimer()
    {
        ++timerGeneration_;
        timerWaiting_ = false;
        timer_.cancel();
    }

    void readRequest()
    {
        if (state_->stopping || closeAfterAnswer_)
            return close();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(state_->limits.headerBytes));
        parser_->body_limit(state_->limits.bodyBytes);
        reading_ = true;
        timedOut_ = false;
        arm();
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->onHeader(error);
        });
    }

    void onHeader(beast::error_code error)
    {
        if (error)
            return readFailed(error);
        started_ = std::chrono::steady_clock::now();
        const http::request<http::string_body>& message = parser_->get();
        method_ = std::string(message.method_string());
        target_ = std::string(message.target());
        version_ = message.version();
        if (std::optional<Reply> refused = RefusedTransferEncoding(message)) {
            closeAfterAnswer_ = true;
            return refuse(std::move(*refused));
        }
        // One Host, and HTTP/1.1 must send it.
        const auto hosts = message.count(http::field::host);
        if (hosts > 1 || (hosts == 0 && message.version() >= 11)) {
            closeAfterAnswer_ = true;
            return refuse(ErrorReply(400, "bad request", "a request has one Host line, and HTTP/1.1 must send it"));
        }
        if (parser_->is_done())
            return onRequest({});
        const auto expect = parser_->get()[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            static const std::string Continue = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(socket_, asio::buffer(Continue),
                                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error)
                    return self->readFailed(error);
                self->readBody();
            });
        }
        readBody();
    }

    // An answer before the body is read; the connection closes after it.
    void refuse(Reply reply)
    {
        disarm();
        reading_ = false;
        head_ = parser_->get().method() == http::verb::head;
        keepAlive_ = false;
        write(std::move(reply));
    }

    void readBody()
    {
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRequest(error); });
    }

    void readFailed(beast::error_code error)
    {
        disarm();
        reading_ = false;
        const bool begun = buffer_.size() > 0 || (parser_ && parser_->got_some());
        if (started_ == std::chrono::steady_clock::time_point())
            started_ = std::chrono::steady_clock::now();
        // What was read of the request line, also when the header went wrong
        // at its end (a Content-Length over the cap).
        if (parser_ && parser_->got_some()) {
            method_ = std::string(parser_->get().method_string());
            target_ = std::string(parser_->get().target());
        }
        closeAfterAnswer_ = true;
        if (timedOut_) {
            if (!begun)
                return close();
            return write(ErrorReply(408, "timeout", "the request did not arrive in time"));
        }
        if (error == http::error::body_limit)
            return write(ErrorReply(413, "too large",
                                    "a report is at most " + std::to_string(state_->limits.bodyBytes) + " bytes"));
        if (error == http::error::header_limit)
            return write(ErrorReply(431, "header too large", "the request's header is too large"));
        if (error.category() == http::make_error_code(http::error::bad_method).category() &&
            error != http::error::end_of_stream && error != http::error::partial_message)
            return write(ErrorReply(400, "bad request", "the request is not HTTP/1.1 as understood here"));
        // The client went away, whole or in the middle of a request: nobody to answer.
        if (begun)
            Log(0, 0);
        close();
    }

    void onRequest(beast::error_code error)
    {
        if (error)
            return readFailed(error);
        disarm();
        reading_ = false;
        http::request<http::string_body>& message = parser_->get();
        Request request;
        request.method = std::string(message.method_string());
        request.target = OriginForm(std::string_view(message.target().data(), message.target().size()));
        request.body = std::move(message.body());
        std::vector<std::string_view> forwarded;
        for (auto [line, end] = message.equal_range("X-Forwarded-For"); line != end; ++line)
            forwarded.emplace_back(line->value().data(), line->value().size());
        const std::optional<IpAddress> sender = state_->limits.trustedProxies.sender(peer_, forwarded);
        request.ifNoneMatch = std::string(message[http::field::if_none_match]);
        request.ifModifiedSince = std::string(message[http::field::if_modified_since]);
        request.accept = std::string(message[http::field::accept]);
        request.contentType = std::string(message[http::field::content_type]);
        method_ = request.method;
        target_ = request.target;
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        head_ = message.method() == http::verb::head;
        if (!sender)
            return write(ErrorReply(400, "bad request", "X-Forwarded-For does not name the sender's address"));
        // Mostly the peer itself, whose network is named once for the connection.
        if (*sender == peer_) {
            if (peerGroup_.empty())
                peerGroup_ = ConnectionGroup(peer_);
            request.sender = peerGroup_;
        } else {
            request.sender = ConnectionGroup(*sender);
        }

        auto guard = asio::make_work_guard(socket_.get_executor());
        state_->handler(request, [self = shared_from_this(), guard](Reply reply) {
            // At once when answered on this connection's thread, else queued there.
            asio::dispatch(self->socket_.get_executor(),
                           [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
        });
    }

    void write(Reply reply)
    {
        body_ = std::move(reply.body);
        const std::size_t size = body_ ? body_->size() : 0;
        keptAlive_ = keepAlive_ && !closeAfterAnswer_ && !state_->stopping;
        WriteResponseHeader(header_, version_, reply, size, keptAlive_);
        status_ = reply.status;
        bytes_ = head_ || reply.status == 304 ? 0 : size;
        bodyFile_ = bytes_ > 0 && state_->sendFiles && reply.bodyFile && reply.bodyFile->size() == size
                        ? std::move(reply.bodyFile)
                        : nullptr;
        arm();
        if (bodyFile_) {
            fileAnswer_.start(header_, bodyFile_.get(), bytes_);
            return sendFromFile();
        }
        writeCopies(0, 0);
    }

    // What is left of the header and the body, in one write from our bytes.
    void writeCopies(std::size_t headerSent, std::size_t bodySent)
    {
        const std::array<asio::const_buffer, 2> buffers{
            asio::buffer(header_.data() + headerSent, header_.size() - headerSent),
            asio::buffer(body_ ? body_->data() + bodySent : nullptr, bytes_ - bodySent)};
        asio::async_write(socket_, buffers,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    void sendFromFile()
    {
        switch (fileAnswer_.send(socket_.native_handle())) {
        case FileAnswer::Progress::Done:
            return onWritten({});
        case FileAnswer::Progress::WouldBlock:
            return socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](beast::error_code error) {
                if (error)
                    return self->onWritten(error);
                self->sendFromFile();
            });
        case FileAnswer::Progress::Failed:
            return onWritten(beast::error_code(fileAnswer_.error(), beast::system_category()));
        case FileAnswer::Progress::Unusable:
            // Our own bytes then, as without a file.
            return writeCopies(fileAnswer_.headerSent(), 0);
        }
    }

    void onWritten(beast::error_code error)
    {
        disarm();
        Log(status_, bytes_);
        method_.clear();
        target_.clear();
        started_ = {};
        body_.reset();
        bodyFile_.reset();
        if (error)
            return close();
        if (!keptAlive_)
            return linger();
        readRequest();
    }

    // After the last answer: stop sending, and take in what the client still
    // sends for a moment (the rest of a refused body), so that closing does
    // not reset the connection before the client has read the answer.
    void linger()
    {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        timedOut_ = false;
        lingering_ = true;
        armFor(std::min<std::chrono::milliseconds>(state_->limits.timeout, std::chrono::seconds(2)));
        discard();
    }
    void discard()
    {
        socket_.async_read_some(asio::buffer(discarded_),
                                [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return self->close();
            self->discard();
        });
    }

    void Log(unsigned status, std::size_t bytes) const
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
        std::string line;
        line.reserve(96 + target_.size());
        AppendLogTime(line);
        line += ' ';
        AppendLogged(line, method_);
        line += ' ';
        AppendLogged(line, target_);
        line += ' ';
        if (status)
            AppendNumber(line, status);
        else
            line += "cut-off";
        line += ' ';
        AppendNumber(line, bytes);
        line += ' ';
        char duration[32];
        line.append(duration, std::to_chars(duration, duration + sizeof duration, ms, std::chars_format::fixed, 1).ptr);
        line += "ms";
        // As long as a line may be.
        if (line.size() > MaxLogLine)
            line.resize(MaxLogLine);
        LogRequest(std::move(line));
    }

    void close()
    {
        stopTimer();
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
        std::lock_guard lock(state_->sessionsMutex);
        if (place_) {
            state_->sessions.erase(*place_);
            place_.reset();
        }
    }

    std::shared_ptr<HttpServer::State> state_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    unsigned timerGeneration_ = 0;
    bool timerWaiting_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool lingering_ = false; // the answer was the last: the deadline closes the connection
    bool timedOut_ = false;
    bool reading_ = false;
    bool closeAfterAnswer_ = false;
    bool keepAlive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string header_;     // of the answer being written; its room is kept
    bool keptAlive_ = false; // the answer being written keeps the connection
    std::shared_ptr<const std::string> body_;
    std::shared_ptr<const BodyFile> bodyFile_; // the body's bytes as a file, when sent from one
    FileAnswer fileAnswer_;
    std::array<char, 16384> discarded_;
    const IpAddress peer_;
    std::string peerGroup_;   // ConnectionGroup(peer_), once needed
    const std::string group_; // "" when not counted per address
    std::string method_, target_;
    unsigned status_ = 0;
    std::size_t bytes_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::optional<std::list<std::weak_ptr<Session>>::iterator> place_;
};

} // namespace

void HttpServer::State::accept(const std::shared_ptr<State>& self)
{
    asio::io_context& loop = nextLoop == 0 ? ioc : *loops[nextLoop - 1];
    nextLoop = (nextLoop + 1) % (loops.size() + 1);
    acceptor.async_accept(loop, [self](beast::error_code error, tcp::socket socket) {
        if (self->stopping)
            return;
        if (error == asio::error::no_descriptors || error == beast::errc::too_many_files_open_in_system)
            return self->acceptWithoutDescriptors(self, error);
        if (error) {
            // A connection that went before it was taken, and the like.
            LogMessage("cannot accept a connection: " + error.message());
            self->acceptRetry.expires_after(std::chrono::milliseconds(50));
            self->acceptRetry.async_wait([self](beast::error_code waitError) {
                if (!waitError)
                    self->accept(self);
            });
            return;
        }
        beast::error_code peerError;
        const tcp::endpoint peer = socket.remote_endpoint(peerError);
        const IpAddress address = peerError ? IpAddress() : Unmapped(peer.address());
        // A trusted proxy brings the connections of many.
        const std::string group = peerError || self->limits.trustedProxies.trusts(address) ? std::string()
                                                                                           : ConnectionGroup(address);
        if (self->connections >= self->limits.connections) {
            LogMessage("refused a connection from " + PeerText(socket) + ": " +
                           std::to_string(self->limits.connections) + " connections are open (--max-connections)",
                       "refused a connection: the connection cap is reached (--max-connections)");
            Refuse(socket);
        } else if (!group.empty() && !self->admit(group)) {
            LogMessage("refused a connection from " + PeerText(socket) + ": " +
                           std::to_string(self->limits.connectionsPerAddress) +
                           " connections from that address are open (--max-connections-per-address)",
                       "refused a connection: an address's connection cap is reached (--max-connections-per-address)");
            Refuse(socket);
        } else {
            ++self->connections;
            // An answer's last piece goes at once, not after the client's acknowledgement.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(self, std::move(socket), address, group)->start();
        }
        self->accept(self);
    });
}

void HttpServer::State::acceptWithoutDescriptors(const std::shared_ptr<State>& self, const beast::error_code& error)
{
    // The connection waits in the queue: with the spare descriptor let go it
    // can be taken and told, instead of waiting there until it gives up.
    std::string peer = "an unknown address";
    bool answered = false;
    if (spareDescriptor) {
        std::fclose(spareDescriptor);
        spareDescriptor = nullptr;
        beast::error_code acceptError;
        acceptor.non_blocking(true, acceptError);
        tcp::socket socket(ioc);
        acceptor.accept(socket, acceptError);
        if (!acceptError) {
            peer = PeerText(socket);
            Refuse(socket);
            answered = true;
        }
        spareDescriptor = std::fopen("/dev/null", "rb");
    }
    LogMessage("refused a connection from " + peer + ": " + error.message() + " (" + std::to_string(connections.load()) +
                   " connections are open); raise the open file limit or lower --max-connections",
               "refused a connection: no file descriptor left");
    if (answered)
        return accept(self);
    // Nothing could be freed: wait for connections to end.
    acceptRetry.expires_after(std::chrono::milliseconds(50));
    acceptRetry.async_wait([self](beast::error_code waitError) {
        if (!waitError)
            self->accept(self);
    });
}

void HttpServer::State::awaitHangUp(const std::shared_ptr<State>& self)
{
    hangUps.async_wait([self](beast::error_code error, int) {
        if (error || self->stopping)
            return;
        LogMessage("SIGHUP: nothing to reopen, the log is standard error; serving on");
        self->awaitHangUp(self);
    });
}

bool HttpServer::State::admit(const std::string& group)
{
    std::lock_guard lock(groupsMutex);
    std::size_t& open = perGroup[group];
    if (open >= limits.connectionsPerAddress) {
        if (open == 0)
            perGroup.erase(group);
        return false;
    }
    ++open;
    return true;
}

void HttpServer::State::release(const std::string& group)
{
    std::lock_guard lock(groupsMutex);
    const auto it = perGroup.find(group);
    if (it != perGroup.end() && --it->second == 0)
        perGroup.erase(it);
}

void HttpServer::State::stop()
{
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    hangUps.cancel(ignored);
    keepRunning.clear();
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard lock(sessionsMutex);
        for (const std::weak_ptr<Session>& session : sessions)
            if (auto alive = session.lock())
                open.push_back(std::move(alive));
    }
    for (const auto& session : open)
        session->stopWhenIdle();
}

HttpServer::HttpServer(const std::string& host, const std::string& port, Handler handler, HttpLimits limits)
    : state_(std::make_shared<State>(std::move(handler), std::move(limits)))
{
    beast::error_code error;
    tcp::resolver resolver(state_->ioc);
    const auto endpoints = resolver.resolve(host, port, tcp::resolver::numeric_service | tcp::resolver::passive, error);
    if (error || endpoints.empty())
        throw std::runtime_error("cannot use the address " + host + ":" + port + ": " + error.message());
    const tcp::endpoint endpoint = endpoints.begin()->endpoint();
    tcp::acceptor& acceptor = state_->acceptor;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw std::runtime_error("cannot listen on " + host + ":" + port + ": " + error.message());
}

HttpServer::~HttpServer() = default;

std::string HttpServer::address() const
{
    beast::error_code error;
    const tcp::endpoint endpoint = state_->acceptor.local_endpoint(error);
    const std::string host = endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]"
                                                        : endpoint.address().to_string();
    return host + ":" + std::to_string(endpoint.port());
}

void HttpServer::run(int threads)
{
    asio::signal_set signals(state_->ioc, SIGTERM, SIGINT);
    signals.async_wait([state = state_](beast::error_code error, int) {
        if (!error)
            state->stop();
    });
    beast::error_code ignored;
    state_->hangUps.add(SIGHUP, ignored);
    state_->awaitHangUp(state_);
    struct sigaction brokenPipe {};
    state_->sendFiles = ::sigaction(SIGPIPE, nullptr, &brokenPipe) == 0 && brokenPipe.sa_handler == SIG_IGN;
    for (int i = 1; i < threads; ++i) {
        state_->loops.push_back(std::make_unique<asio::io_context>(1));
        state_->keepRunning.push_back(asio::make_work_guard(*state_->loops.back()));
    }
    state_->accept(state_);
    // Each loop ends once the server stops and its last connection is gone.
    std::vector<std::thread> pool;
    for (const auto& loop : state_->loops)
        pool.emplace_back([&loop] { loop->run(); });
    state_->ioc.run();
    for (std::thread& thread : pool)
        thread.join();
}

} // namespace tachyra::server
