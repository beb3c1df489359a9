/*
 * Runs a small HTTP server on the loopback address, with one thread that accepts and one thread
 * per connection. The constructor binds, listens and starts the accept loop; the loop records each
 * client socket and hands it to a worker, which reads one request, answers by path and closes the
 * connection. The threads share a stop flag, and the client and worker lists under a mutex.
 * Shutdown depends on its order: flag, listener, acceptor, clients, workers, so that a thread
 * blocked in a socket call is woken before it is joined.
 */
#include "HttpTestServer.h"

#include <chrono>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tachyra::wintest {

namespace {

// send may take fewer bytes than it is offered, so the loop goes on from `done`. False means that
// the connection is gone or shut down, which is also what ends the /endless and /slow loops.
bool SendAll(SOCKET socket, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        int sent = ::send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), 0);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

// A negative `length` announces the true body size; any other value is announced as given, which
// lets /truncated promise 100000 bytes and send 1000. `extraHeaders` must bring its own CR LF, as
// the next header follows directly.
std::string Response(int status, const std::string& reason, const std::string& body,
                     const std::string& extraHeaders = {}, long long length = -1)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/plain\r\n" +
           "Content-Length: " + std::to_string(length < 0 ? static_cast<long long>(body.size()) : length) + "\r\n" +
           extraHeaders + "Connection: close\r\n\r\n" + body;
}

std::string Redirect(const std::string& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

struct WinsockSession {
    WinsockSession()
    {
        WSADATA data;
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession()
    {
        if (ok)
            ::WSACleanup();
    }
    bool ok = false;
};

WinsockSession& Winsock()
{
    // Winsock starts at the first use, once even if several threads arrive together, and stays up
    // until the program exits.
    static WinsockSession session;
    return session;
}

// A socket bound to 127.0.0.1 on a free port; its port in `port`.
SOCKET BoundLoopbackSocket(int& port)
{
    port = 0;
    if (!Winsock().ok)
        return INVALID_SOCKET;
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then tells which, in network byte
    // order.
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    port = ntohs(address.sin_port);
    return s;
}

} // namespace

std::string HttpTestServer::TestBody()
{
    std::string body;
    for (int i = 1; i <= 2000; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    // The explicit length keeps the leading NUL, at which a plain C string would end: two bytes,
    // then the 12 characters of " binary tail".
    body += std::string("\0\xff binary tail", 14);
    return body;
}

// The socket is bound only to learn a free number and is closed without listening. 0 means that no
// port could be bound.
int HttpTestServer::ClosedPort()
{
    int port = 0;
    SOCKET s = BoundLoopbackSocket(port);
    if (s != INVALID_SOCKET)
        ::closesocket(s);
    return port;
}

HttpTestServer::HttpTestServer()
{
    SOCKET s = BoundLoopbackSocket(port_);
    listener_ = static_cast<std::uintptr_t>(s);
    if (s == INVALID_SOCKET || ::listen(s, 16) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        port_ = 0;
        return;
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    stopping_ = true;
    if (port_ > 0)
        ::closesocket(static_cast<SOCKET>(listener_));
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        for (std::uintptr_t client : clients_)
            ::shutdown(static_cast<SOCKET>(client), SD_BOTH);
        // The workers are joined outside the lock, because each needs mutex_ to take its socket
        // off the list before it ends; joining under the lock would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& worker : workers)
        worker.join();
}

std::string HttpTestServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpTestServer::acceptLoop()
{
    while (!stopping_) {
        SOCKET client = ::accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
        if (client == INVALID_SOCKET)
            return;
        std::lock_guard lock(mutex_);
        // Stopping may begin while accept returns. Checked under the lock, a late client is closed
        // here and not given a worker.
        if (stopping_) {
            ::closesocket(client);
            return;
        }
        clients_.push_back(static_cast<std::uintptr_t>(client));
        workers_.emplace_back([this, client] { serve(static_cast<std::uintptr_t>(client)); });
    }
}

void HttpTestServer::serve(std::uintptr_t handle)
{
    const SOCKET client = static_cast<SOCKET>(handle);
    std::string request;
    char buffer[1024];
    // The whole text is searched each time, so a blank line split between two reads is still
    // found. The size limit ends a request whose headers never do.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string path;
    // "GET /body HTTP/1.1" gives "/body". Another method leaves the path empty and gets the last
    // 404.
    if (request.rfind("GET ", 0) == 0)
        path = request.substr(4, request.find(' ', 4) - 4);
    // Sleeps in steps of 10 ms, so that the destructor waits for about one step and not for the
    // whole pause.
    auto pause = [this](int milliseconds) {
        for (int waited = 0; waited < milliseconds && !stopping_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };

    if (path == "/body") {
        SendAll(client, Response(200, "OK", TestBody()));
    } else if (path == "/empty") {
        SendAll(client, Response(200, "OK", ""));
    } else if (path == "/404") {
        SendAll(client, Response(404, "Not Found", "not found\r\n"));
    } else if (path == "/500") {
        SendAll(client, Response(500, "Internal Server Error", "server error\r\n"));
    } else if (path == "/truncated") {
        SendAll(client, Response(200, "OK", std::string(1000, 't'), {}, 100000));
    } else if (path == "/never") {
        pause(120000);
    } else if (path == "/redirect") {
        SendAll(client, Redirect("/body"));
    } else if (path == "/html") {
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                            + std::to_string(TestBody().size()) + "\r\nConnection: close\r\n\r\n" + TestBody());
    } else if (path == "/gzip") {
        // The header is what the client must refuse; the bytes need not be real gzip.
        SendAll(client, Response(200, "OK", TestBody(), "Content-Encoding: gzip\r\n"));
    } else if (path == "/identity") {
        SendAll(client, Response(200, "OK", TestBody(), "Content-Encoding: identity\r\n"));
    } else if (path == "/redirect-other-host") {
        SendAll(client, Redirect("http://localhost:" + std::to_string(port_) + "/body"));
    } else if (path == "/redirect-loop") {
        SendAll(client, Redirect("/redirect-loop"));
    } else if (path == "/redirect-file") {
        SendAll(client, Redirect("file:///C:/windows/win.ini"));
    } else if (path == "/endless") {
        if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) {
            const std::string chunk(8192, 'e');
            while (!stopping_ && SendAll(client, chunk)) {
            }
        }
    } else if (path == "/slow") {
        if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")) {
            while (!stopping_ && SendAll(client, "s"))
                pause(50);
        }
    } else {
        SendAll(client, Response(404, "Not Found", "no such test path\r\n"));
    }

    ::shutdown(client, SD_SEND);
    // Removal and closing share one lock, so the destructor cannot shut down a handle number that
    // Windows has meanwhile given to another socket.
    std::lock_guard lock(mutex_);
    for (auto it = clients_.begin(); it != clients_.end(); ++it) {
        if (*it == handle) {
            clients_.erase(it);
            break;
        }
    }
    ::closesocket(client);
}

} // namespace tachyra::wintest
