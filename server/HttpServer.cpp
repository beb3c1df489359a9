#include "server/HttpServer.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace tachyra::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

class Session;

// The request target as it may stand in the log: printable ASCII, the rest as
// %XX, at most 200 characters.
std::string LoggedTarget(std::string_view target)
{
    std::string logged;
    for (const char c : target.substr(0, 200)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 32 && byte < 127) {
            logged += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            logged += escaped;
        }
    }
    if (target.size() > 200)
        logged += "...";
    return logged.empty() ? "-" : logged;
}

std::string LogTime()
{
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss clock{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

} // namespace

struct HttpServer::State {
    State(Routes& routes, HttpLimits limits) : routes(routes), limits(std::move(limits)) {}

    // One loop per thread, each connection on one of them: the threads share
    // no queue, so they do not contend for it.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keepRunning;
    std::size_t nextLoop = 0;
    asio::io_context ioc;  // the first loop: listening, signals
    tcp::acceptor acceptor{ioc};
    asio::steady_timer acceptRetry{ioc};
    Routes& routes;
    const HttpLimits limits;
    std::atomic<std::size_t> connections{0};
    std::atomic<bool> stopping{false};
    std::mutex sessionsMutex;
    std::list<std::weak_ptr<Session>> sessions;

    void accept(const std::shared_ptr<State>& self);
    void stop();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<HttpServer::State> state, tcp::socket socket)
        : state_(std::move(state)), socket_(std::move(socket)), timer_(socket_.get_executor())
    {
        beast::error_code error;
        const tcp::endpoint peer = socket_.remote_endpoint(error);
        peer_ = error ? std::string("unknown") : peer.address().to_string();
    }
    ~Session() { --state_->connections; }

    void start()
    {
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

    void arm()
    {
        const unsigned generation = ++timerGeneration_;
        timer_.expires_after(state_->limits.timeout);
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code error) {
            if (error || generation != self->timerGeneration_)
                return;
            self->timedOut_ = true;
            beast::error_code ignored;
            self->socket_.cancel(ignored);
        });
    }
    void disarm()
    {
        ++timerGeneration_;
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
                                [self = shared_from_this()](beast::error_code error, std::size_t) { self->onHeader(error); });
    }

    void onHeader(beast::error_code error)
    {
        if (error)
            return readFailed(error);
        started_ = std::chrono::steady_clock::now();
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
        if (parser_ && parser_->is_header_done()) {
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
            return write(ErrorReply(413, "too large", "a report is at most " + std::to_string(state_->limits.bodyBytes) + " bytes"));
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
        request.target = std::string(message.target());
        request.body = std::move(message.body());
        request.sender = peer_;
        if (!state_->limits.trustedProxy.empty() && peer_ == state_->limits.trustedProxy) {
            const std::string forwarded(message["X-Forwarded-For"]);
            std::string last = forwarded.substr(forwarded.rfind(',') == std::string::npos ? 0 : forwarded.rfind(',') + 1);
            last.erase(0, last.find_first_not_of(' '));
            last.erase(last.find_last_not_of(' ') + 1);
            if (!last.empty())
                request.sender = last;
        }
        request.ifNoneMatch = std::string(message[http::field::if_none_match]);
        request.ifModifiedSince = std::string(message[http::field::if_modified_since]);
        request.accept = std::string(message[http::field::accept]);
        request.contentType = std::string(message[http::field::content_type]);
        method_ = request.method;
        target_ = request.target;
        keepAlive_ = message.keep_alive();
        version_ = message.version();
        head_ = message.method() == http::verb::head;

        auto guard = asio::make_work_guard(socket_.get_executor());
        state_->routes.answer(request, [self = shared_from_this(), guard](Reply reply) {
            // At once when answered on this connection's thread, else queued there.
            asio::dispatch(self->socket_.get_executor(),
                       [self, reply = std::move(reply)]() mutable { self->write(std::move(reply)); });
        });
    }

    void write(Reply reply)
    {
        response_ = {};
        response_.version(version_);
        response_.result(reply.status);
        response_.set(http::field::server, "tachyra-server");
        response_.set("X-Content-Type-Options", "nosniff");
        if (!reply.contentType.empty())
            response_.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers)
            response_.set(name, value);
        body_ = std::move(reply.body);
        const std::size_t size = body_ ? body_->size() : 0;
        if (reply.status != 304)
            response_.content_length(size);
        if (body_ && !head_ && reply.status != 304)
            response_.body() = {body_->data(), size};
        response_.keep_alive(keepAlive_ && !closeAfterAnswer_ && !state_->stopping);
        status_ = reply.status;
        bytes_ = head_ || reply.status == 304 ? 0 : size;
        arm();
        http::async_write(socket_, response_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->onWritten(error); });
    }

    void onWritten(beast::error_code error)
    {
        disarm();
        Log(status_, bytes_);
        method_.clear();
        target_.clear();
        started_ = {};
        body_.reset();
        if (error)
            return close();
        if (!response_.keep_alive())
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
        const unsigned generation = ++timerGeneration_;
        timer_.expires_after(std::min<std::chrono::milliseconds>(state_->limits.timeout, std::chrono::seconds(2)));
        timer_.async_wait([self = shared_from_this(), generation](beast::error_code error) {
            if (!error && generation == self->timerGeneration_)
                self->close();
        });
        discard();
    }
    void discard()
    {
        socket_.async_read_some(asio::buffer(discarded_), [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return self->close();
            self->discard();
        });
    }

    void Log(unsigned status, std::size_t bytes) const
    {
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count();
        char line[512];
        std::snprintf(line, sizeof line, "%s %s %s %s %zu %.1fms\n", LogTime().c_str(),
                      method_.empty() ? "-" : LoggedTarget(method_).c_str(), LoggedTarget(target_).c_str(),
                      status ? std::to_string(status).c_str() : "cut-off", bytes, ms);
        std::fputs(line, stderr);
    }

    void close()
    {
        disarm();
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
    bool timedOut_ = false;
    bool reading_ = false;
    bool closeAfterAnswer_ = false;
    bool keepAlive_ = false;
    bool head_ = false;
    unsigned version_ = 11;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::span_body<const char>> response_;
    std::shared_ptr<const std::string> body_;
    std::array<char, 16384> discarded_;
    std::string peer_;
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
        if (error) {
            // Out of file descriptors and the like: wait a little, then go on.
            self->acceptRetry.expires_after(std::chrono::milliseconds(50));
            self->acceptRetry.async_wait([self](beast::error_code waitError) {
                if (!waitError)
                    self->accept(self);
            });
            return;
        }
        if (self->connections >= self->limits.connections) {
            // A short answer that fits the socket's buffer, then the door.
            static const std::string BusyBody = "{\"message\":\"too many open connections\",\"status\":\"unavailable\"}\n";
            static const std::string Busy =
                "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nRetry-After: 5\r\n"
                "Connection: close\r\nContent-Length: " + std::to_string(BusyBody.size()) + "\r\n\r\n" + BusyBody;
            beast::error_code ignored;
            socket.non_blocking(true, ignored);
            socket.write_some(asio::buffer(Busy), ignored);
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        } else {
            ++self->connections;
            std::make_shared<Session>(self, std::move(socket))->start();
        }
        self->accept(self);
    });
}

void HttpServer::State::stop()
{
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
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

HttpServer::HttpServer(const std::string& host, const std::string& port, Routes& routes, HttpLimits limits)
    : state_(std::make_shared<State>(routes, std::move(limits)))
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
