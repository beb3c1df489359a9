/*
 * Answers HTTP requests on a loopback socket with an answer picked by the request's path. The
 * constructor binds, listens and starts one accept thread, which lists each client socket and
 * gives it a worker thread; a worker reads one request, answers it, and unlists and closes its
 * socket. The mutex guards the client list, the worker list and the last POST, while the atomic
 * stop flag cuts long waits short. Shutdown depends on its order: the accept thread is joined
 * before the clients are shut down and the workers joined, so no worker can appear after the lists
 * were taken.
 */
#include "support/HttpTestServer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tachyra::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
using AddressLength = int;
constexpr Socket NoSocket = INVALID_SOCKET;
constexpr int SendFlags = 0;
constexpr int ShutdownBoth = SD_BOTH;
constexpr int ShutdownSend = SD_SEND;
void CloseSocket(Socket s) { ::closesocket(s); }
// A file: address on this system.
constexpr const char* FileAddress = "file:///C:/windows/win.ini";

struct WinsockSession {
    WinsockSession()
    {
        WSADATA data;
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockSession()
    {
        // A cleanup may only pair with a startup that succeeded.
        if (ok)
            ::WSACleanup();
    }
    bool ok = false;
};

bool SocketsReady()
{
    // Started at the first call and kept until the process ends, so that later servers share one
    // session.
    static WinsockSession session;
    return session.ok;
}
#else
using Socket = int;
using AddressLength = socklen_t;
constexpr Socket NoSocket = -1;
// A client that has gone must not end the test with SIGPIPE.
constexpr int SendFlags = MSG_NOSIGNAL;
constexpr int ShutdownBoth = SHUT_RDWR;
constexpr int ShutdownSend = SHUT_WR;
void CloseSocket(Socket s) { ::close(s); }
constexpr const char* FileAddress = "file:///etc/hostname";
bool SocketsReady() { return true; }
#endif

// One send may take only part of the bytes, so the loop goes on from where it stopped. False means
// that the client can no longer be written to, which is what ends the endless and slow answers.
// Empty `bytes` succeed without a send.
bool SendAll(Socket socket, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto sent = ::send(socket, bytes.data() + done, static_cast<int>(bytes.size() - done), SendFlags);
        if (sent <= 0)
            return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

constexpr const char* PlainText = "Content-Type: text/plain\r\n";

// `headers`: the answer's own header lines, each ending in CR LF.
std::string Response(int status, const std::string& reason, const std::string& body, long long length = -1,
                     const std::string& headers = PlainText)
{
    // A negative `length` announces the body's real size. /test/truncated passes 100000 with a
    // body of 1000 bytes, so the client is left waiting for 99000 that never come. "Connection:
    // close" holds for each answer, as a worker serves one request per connection.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
           "Content-Length: " + std::to_string(length < 0 ? static_cast<long long>(body.size()) : length) + "\r\n" +
           "Connection: close\r\n\r\n" + body;
}

// The checksum that the gzip trailer carries, worked out bit by bit without a table. The bytes go
// through unsigned char so that one above 0x7F is not sign-extended into the upper bits of `crc`.
std::uint32_t Crc32(const std::string& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // 0 - (crc & 1) is all ones when the low bit is set and 0 when it is not, so the constant
        // is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Low byte first: 0x1234 in 2 bytes becomes 34 12. `bytes` must not exceed 4, as a shift by 32 or
// more is undefined for this type.
void AppendLittleEndian(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A real gzip stream of `bytes` in stored (uncompressed) deflate blocks: what
// a client that decodes gzip would turn back into `bytes`.
std::string Gzipped(const std::string& bytes)
{
    // The length is given because the header holds NUL bytes.
    std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes: 70000 bytes become blocks of 65535 and 4465, and
    // only the second is flagged as the last. The test comes after the body so that empty input
    // still yields the one final block that a deflate stream needs.
    do {
        const std::size_t length = std::min<std::size_t>(bytes.size() - at, 0xFFFF);
        out.push_back(at + length == bytes.size() ? 1 : 0); // the last block, stored
        AppendLittleEndian(out, static_cast<std::uint32_t>(length), 2);
        // The format repeats the length as its complement, which a decoder checks: 5 is followed
        // by 0xFFFA.
        AppendLittleEndian(out, static_cast<std::uint32_t>(~length & 0xFFFF), 2);
        out.append(bytes, at, length);
        at += length;
    } while (at < bytes.size());
    AppendLittleEndian(out, Crc32(bytes), 4);
    // The trailer has room for 32 bits of the size, so the cast keeps the size modulo 2^32, as
    // gzip defines it.
    AppendLittleEndian(out, static_cast<std::uint32_t>(bytes.size()), 4);
    return out;
}

std::string Redirect(const std::string& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

const std::string NotFound = Response(404, "Not Found", "not found\r\n");

// A socket bound to 127.0.0.1 on a free port; its port in `port`.
Socket BoundLoopbackSocket(int& port)
{
    // Stays 0 on each failing path, so callers can tell by the port as well as by the socket.
    port = 0;
    if (!SocketsReady())
        return NoSocket;
    Socket s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == NoSocket)
        return s;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname then reads back which it was, still in
    // network byte order.
    address.sin_port = 0;
    AddressLength length = sizeof address;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(s);
        return NoSocket;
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
    body += std::string("\0\xff binary tail", 14);
    return body;
}

// Binding finds a free port, and as the socket is closed without ever listening, the port is left
// with no listener. Returns 0 when no socket could be bound.
int HttpTestServer::ClosedPort()
{
    int port = 0;
    const Socket s = BoundLoopbackSocket(port);
    if (s != NoSocket)
        CloseSocket(s);
    return port;
}

HttpTestServer::HttpTestServer(const std::string& rootFolder) : root_(rootFolder)
{
    const Socket s = BoundLoopbackSocket(port_);
    // A failed start leaves the port at 0, which makes started() false and tells the destructor
    // that there is no listener to close.
    if (s == NoSocket || ::listen(s, 16) != 0) {
        if (s != NoSocket)
            CloseSocket(s);
        port_ = 0;
        return;
    }
    listener_ = static_cast<std::intptr_t>(s);
    // Started last and in the body: the loop reads the listener at once, and it uses the mutex and
    // both lists, which are declared after the thread member and so would not exist yet in its
    // initialiser.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpTestServer::~HttpTestServer()
{
    // Set before the sockets are shut down, so that a thread woken by the shutdown finds the flag
    // already raised.
    stopping_ = true;
    if (port_ > 0) {
        // Shut down first: on Linux closing alone does not end a blocked accept.
        ::shutdown(static_cast<Socket>(listener_), ShutdownBoth);
        CloseSocket(static_cast<Socket>(listener_));
    }
    // Not joinable when the constructor gave up before starting the thread.
    if (acceptor_.joinable())
        acceptor_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Wakes workers blocked in recv or send. The listed sockets are still open, since a worker
        // unlists and closes its own under this same lock.
        for (const std::intptr_t client : clients_)
            ::shutdown(static_cast<Socket>(client), ShutdownBoth);
        // The threads are moved out and joined after the lock is released: a worker takes the
        // mutex to unlist its client, so joining under the lock would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& worker : workers)
        worker.join();
}

std::string HttpTestServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpTestServer::acceptLoop()
{
    while (!stopping_) {
        // Blocks until a client connects. The destructor's shutdown of the listener makes it fail,
        // which ends the loop.
        const Socket client = ::accept(static_cast<Socket>(listener_), nullptr, nullptr);
        if (client == NoSocket)
            return;
        std::lock_guard lock(mutex_);
        // The stop flag may have been raised while accept was returning this client, which is then
        // dropped without a worker.
        if (stopping_) {
            CloseSocket(client);
            return;
        }
        // Listed before its worker starts, so the worker's removal at the end finds it. Finished
        // threads stay in `workers_` until the destructor joins them.
        clients_.push_back(static_cast<std::intptr_t>(client));
        workers_.emplace_back([this, client] { serve(static_cast<std::intptr_t>(client)); });
    }
}

// Expects a path that begins with "/", which serve() has checked. The answer is 404 when there is
// no root, the root cannot be resolved, or the path is not a regular file below it.
std::string HttpTestServer::fileResponse(const std::string& path) const
{
    namespace fs = std::filesystem;
    if (root_.empty())
        return NotFound;
    std::error_code error;
    const fs::path root = fs::canonical(root_, error);
    if (error)
        return NotFound;
    // The leading "/" is dropped because joining an absolute path would replace the root. Links
    // and ".." are resolved before the comparison, so what is compared is where the file really
    // lies.
    const fs::path full = fs::weakly_canonical(root / fs::path(path.substr(1)).lexically_normal(), error);
    // Only files below the root.
    const auto [rootEnd, fullAt] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    // The paths are compared by component, not as text. With root /srv/www, /srv/www/a.txt uses up
    // the root and is served, while /srv/www2/a.txt already differs at "www2". A `full` that is
    // used up too is the root itself.
    if (error || rootEnd != root.end() || fullAt == full.end() || !fs::is_regular_file(full, error))
        return NotFound;
    std::ifstream in(full, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    return Response(200, "OK", body.str());
}

HttpTestServer::Post HttpTestServer::lastPost() const
{
    // The copy is made under the lock, as a worker may be replacing the POST meanwhile. Before the
    // first POST its fields are empty.
    std::lock_guard lock(mutex_);
    return lastPost_;
}

std::string HttpTestServer::postResponse(const std::string& path) const
{
    const std::string json = "Content-Type: application/json\r\n";
    // A fragment without outer braces or commas at its ends, so each answer can put its status
    // before it and further members after it.
    const std::string placement = R"j("id":17,"result":"23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T )","rows":12)j";
    if (path == "/post/accepted/reports")
        return Response(201, "Created", R"j({"status":"accepted",)j" + placement + R"j(,"rank":3})j", -1, json);
    if (path == "/post/paged/reports")
        return Response(201, "Created",
                        R"j({"status":"accepted",)j" + placement + R"j(,"rank":3,"page":"/reports/17"})j", -1, json);
    if (path == "/post/held/reports")
        return Response(202, "Accepted",
                        R"j({"status":"accepted","id":18,"result":"23.9 fps - Test CPU @ 3.60GHz ( 4C / 8T )","rank":null,)j"
                        R"j("rows":12,"held":"held for review: far faster than this machine's other reports"})j",
                        -1, json);
    if (path == "/post/marked/reports")
        return Response(201, "Created",
                        R"j({"status":"accepted",)j" + placement +
                            R"j(,"rank":3,"conditions":"known","marks":["not real-time priority","steal above 1 %"]})j",
                        -1, json);
    if (path == "/post/standing/reports")
        return Response(201, "Created",
                        R"j({"status":"accepted",)j" + placement +
                            R"j(,"rank":3,"standing":{"processorOtherReports":12,"fasterThanProcessorPercent":75,)j"
                            R"j("otherProcessors":35,"fasterThanProcessorsPercent":40,"processor":"/processors/x"}})j",
                        -1, json);
    if (path == "/post/unconditioned/reports")
        return Response(201, "Created",
                        R"j({"status":"accepted",)j" + placement + R"j(,"rank":3,"conditions":"not known","marks":[]})j",
                        -1, json);
    if (path == "/post/unranked/reports")
        return Response(201, "Created", R"j({"status":"accepted",)j" + placement + R"j(,"rank":null})j", -1, json);
    if (path == "/post/duplicate/reports")
        return Response(200, "OK", R"j({"status":"duplicate",)j" + placement + R"j(,"rank":3})j", -1, json);
    if (path == "/post/rejected/reports")
        return Response(422, "Unprocessable Content",
                        R"j({"status":"rejected","verdict":"edited","reason":"edited (the machine label differs )j"
                        R"j(from the one the code was made for)"})j",
                        -1, json);
    if (path == "/post/too-large/reports")
        return Response(413, "Content Too Large",
                        R"j({"status":"too large","message":"a report has at most 65536 bytes"})j", -1, json);
    if (path == "/post/rate-limited/reports")
        return Response(429, "Too Many Requests",
                        R"j({"status":"rate limited","message":"too many reports from this address","retryAfter":42})j",
                        -1, json + "Retry-After: 42\r\n");
    if (path == "/post/unavailable/reports")
        return Response(503, "Service Unavailable",
                        R"j({"status":"unavailable","message":"the server's storage is full; nothing was stored"})j",
                        -1, json);
    if (path == "/post/html/reports")
        return Response(200, "OK", "<html><body>Welcome</body></html>", -1, "Content-Type: text/html\r\n");
    if (path == "/post/direction/reports")
        return Response(
            201, "Created",
            R"j({"status":"accepted","id":1,"result":"9 fps - \u202elive \u009b2J ev\u200bil","rank":1,"rows":1})j", -1,
            json);
    if (path == "/post/escape/reports")
        return Response(201, "Created",
                        R"j({"status":"accepted","id":1,"result":"9 fps - \u001b[2Jcleared","rank":1,"rows":1})j", -1,
                        json);
    return NotFound;
}

void HttpTestServer::serve(std::intptr_t handle)
{
    const Socket client = static_cast<Socket>(handle);
    std::string request;
    char buffer[1024];
    // What does not begin as a request line does (a TLS handshake sent to
    // this plain server, say) gets the answer at once, as a web server gives it.
    const auto notHttp = [&] { return !request.empty() && !std::isupper(static_cast<unsigned char>(request[0])); };
    // Reads to the blank line that ends the headers. It also stops at 65536 bytes, when the client
    // closes, or when the first byte is no capital letter; a handshake has no blank line to wait
    // for.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !notHttp()) {
        const auto got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    std::string path;
    // For "GET /test/body HTTP/1.1" the second space is at 14, so 10 characters from position 4
    // are taken. Methods other than GET and POST leave the path empty and end in the 404 below.
    if (request.rfind("GET ", 0) == 0)
        path = request.substr(4, request.find(' ', 4) - 4);
    path = path.substr(0, path.find('?'));
    if (request.rfind("POST ", 0) == 0) {
        Post post;
        post.path = request.substr(5, request.find(' ', 5) - 5);
        // Keeps the CR LF of the last header line, so each header line ends in one. The blank
        // line's own CR LF follows, which is why the body starts at head.size() + 2.
        const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
        std::string lowerHead = head;
        std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        // Names are looked up in the lower-case copy, as header names ignore case, but values are
        // cut from the original at the same offsets and keep theirs. The leading CR LF ties the
        // match to the start of a line; the 3 skips it and the colon.
        const auto header = [&](const std::string& name) {
            const std::size_t at = lowerHead.find("\r\n" + name + ":");
            if (at == std::string::npos)
                return std::string();
            const std::size_t start = head.find_first_not_of(' ', at + name.size() + 3);
            return head.substr(start, head.find("\r\n", start) - start);
        };
        post.contentType = header("content-type");
        const std::string lengthText = header("content-length");
        const std::size_t length = lengthText.empty() ? 0 : std::stoul(lengthText);
        // The reads for the headers may already have brought part of the body, or all of it; the
        // loop fetches only what is still lacking by Content-Length.
        post.body = request.substr(head.size() + 2);
        // A bounded body: the tests send reports, never more than a few megabytes.
        while (post.body.size() < length && post.body.size() < (8u << 20)) {
            const auto got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            post.body.append(buffer, static_cast<std::size_t>(got));
        }
        {
            // Stored before the answer goes out, so a test whose client has its answer finds this
            // POST in lastPost(). The block ends the lock before the slow sending.
            std::lock_guard lock(mutex_);
            lastPost_ = post;
        }
        if (post.path == "/post/silent/reports")
            for (int waited = 0; waited < 120000 && !stopping_; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        else
            SendAll(client, postResponse(post.path));
        ::shutdown(client, ShutdownSend);
        std::lock_guard lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), handle), clients_.end());
        CloseSocket(client);
        return;
    }
    // Sleeps in steps of 10 ms, so the destructor's join waits about one step and not the whole
    // pause.
    auto pause = [this](int milliseconds) {
        for (int waited = 0; waited < milliseconds && !stopping_; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };

    // A client that closed without sending a byte does not count here; its path is empty, so it
    // gets the 404.
    if (notHttp()) {
        SendAll(client, Response(400, "Bad Request", "not an HTTP request\r\n"));
    } else if (path == "/test/body") {
        SendAll(client, Response(200, "OK", TestBody()));
    } else if (path == "/test/empty") {
        SendAll(client, Response(200, "OK", ""));
    } else if (path == "/test/404") {
        SendAll(client, NotFound);
    } else if (path == "/test/500") {
        SendAll(client, Response(500, "Internal Server Error", "server error\r\n"));
    } else if (path == "/test/truncated") {
        SendAll(client, Response(200, "OK", std::string(1000, 't'), 100000));
    } else if (path == "/test/never" || path.rfind("/test/never/", 0) == 0) {
        pause(120000);
    } else if (path == "/test/redirect") {
        SendAll(client, Redirect("/test/body"));
    } else if (path == "/test/html") {
        SendAll(client, Response(200, "OK", TestBody(), -1, "Content-Type: text/html; charset=utf-8\r\n"));
    } else if (path == "/test/gzip") {
        SendAll(client,
                Response(200, "OK", Gzipped(TestBody()), -1, std::string(PlainText) + "Content-Encoding: gzip\r\n"));
    } else if (path == "/test/identity") {
        SendAll(client, Response(200, "OK", TestBody(), -1, std::string(PlainText) + "Content-Encoding: identity\r\n"));
    } else if (path == "/test/redirect-other-host") {
        SendAll(client, Redirect("http://localhost:" + std::to_string(port_) + "/test/body"));
    } else if (path == "/test/redirect-loop") {
        SendAll(client, Redirect("/test/redirect-loop"));
    } else if (path == "/test/redirect-file") {
        SendAll(client, Redirect(FileAddress));
    } else if (path == "/test/endless") {
        // Without a Content-Length the body lasts until the connection closes, so the client
        // cannot tell how much is to come.
        if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) {
            const std::string chunk(8192, 'e');
            while (!stopping_ && SendAll(client, chunk)) {
            }
        }
    } else if (path == "/test/slow") {
        if (SendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n")) {
            // At 50 ms a byte the announced length would take about 14 hours, so in practice the
            // client's leaving or the stop flag ends it.
            while (!stopping_ && SendAll(client, "s"))
                pause(50);
        }
    } else if (path.empty() || path[0] != '/' || path.rfind("/test/", 0) == 0) {
        // Unknown names under /test/ are not looked up in the root folder, and a path without a
        // leading "/" must not reach fileResponse(), which drops the first character unseen.
        SendAll(client, NotFound);
    } else {
        SendAll(client, fileResponse(path));
    }

    ::shutdown(client, ShutdownSend);
    // Unlisting and closing happen under one lock: once closed, the handle's number may be given
    // to another socket, which the destructor would then shut down if it were still listed.
    std::lock_guard lock(mutex_);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), handle), clients_.end());
    CloseSocket(client);
}

} // namespace tachyra::test
