// SPDX-License-Identifier: MIT
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/ascii_case.h"

namespace {

// This bounds the read loop in ServeConnection, which tests it before each read of up to 4096
// bytes. A client that passes it without ending its head gets no reply and is not recorded; its
// connection is simply closed.
constexpr std::size_t kMaxRequestHead = 64 * 1024;

// A status that is not listed still gives a well-formed status line, because the phrase falls back
// to a neutral word; 418 becomes "418 Status".
const char* ReasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Text made only of blanks gives an empty string. Past that check there is at least one other
// character, so the second search cannot fail.
std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Splits a complete head into the request line and its headers, keeping header order and
// duplicates so that tests can count repeated headers. It is lenient: a line may end in a bare LF,
// and missing parts of the request line leave fields empty instead of failing.
RecordedRequest ParseRequestHead(const std::string& head) {
    RecordedRequest request;
    request.head = head;
    std::size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        std::size_t lineEnd = head.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = head.size();
        }
        std::string line = head.substr(lineStart, lineEnd - lineStart);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // For a last line without a newline this steps past the end of head, which ends the loop.
        lineStart = lineEnd + 1;
        if (first) {
            first = false;
            request.requestLine = line;
            const auto space1 = line.find(' ');
            // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6
            // characters from 4, "/a?x=1", and the path is "/a". With no second space, the target
            // runs to the end of the line.
            const auto space2 = line.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
            request.method = line.substr(0, space1);
            if (space1 != std::string::npos) {
                request.target =
                    line.substr(space1 + 1, space2 == std::string::npos ? std::string::npos
                                                                        : space2 - space1 - 1);
            }
            request.path = request.target.substr(0, request.target.find('?'));
            continue;
        }
        if (line.empty()) {
            break;
        }
        const auto colon = line.find(':');
        // A line without a colon is kept as a name with an empty value, so a malformed header
        // still shows up in the record.
        if (colon == std::string::npos) {
            request.headers.emplace_back(Trim(line), "");
        } else {
            request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
        }
    }
    return request;
}

// The end of a request head ("\r\n\r\n", or "\n\n" from a sloppy client),
// or npos while it is incomplete.
std::size_t HeadEnd(const std::string& data) {
    // Both endings are searched for and the earlier one wins, so that bytes after the head cannot
    // shift its end. For "GET / HTTP/1.1\r\n\r\n" the CRLF pair is found at 14 and the result is
    // 18, the offset just past the blank line.
    const auto crlf = data.find("\r\n\r\n");
    const auto lf = data.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf)) {
        return crlf + 4;
    }
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

enum class WaitResult { kReadable, kClientGone, kStopped, kTimedOut };

// One connection's byte stream: the socket itself, or TLS over it.
struct Channel {
    int fd = -1;
    SSL* ssl = nullptr;
};

}  // namespace

// ---------------------------------------------------------------- ScriptedReply

ScriptedReply ScriptedReply::Raw(std::string bytes) {
    // The bytes go out exactly as given, with no header added or corrected, so this is the way to
    // send malformed answers.
    ScriptedReply reply;
    reply.Send(std::move(bytes));
    return reply;
}

// Content-Length is computed from the body. Each line in extraHeaders must bring its own "\r\n",
// since the blank line that ends the head is added straight after it. Body "yes" with no extra
// headers gives "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nyes".
ScriptedReply ScriptedReply::Page(std::string body, int status, const std::string& extraHeaders) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    bytes += body;
    return Raw(std::move(bytes));
}

// Like the other step methods, this only appends to the script and returns the same object for
// chaining. Nothing is sent until ServeConnection plays the steps in the order they were added.
ScriptedReply& ScriptedReply::Send(std::string bytes) {
    m_steps.push_back({StepKind::kSend, std::move(bytes), {}});
    return *this;
}

ScriptedReply& ScriptedReply::Pause(std::chrono::milliseconds duration) {
    m_steps.push_back({StepKind::kPause, "", duration});
    return *this;
}

// The interval is waited before each byte, the first one included, so 5 bytes at 100 ms take about
// 500 ms.
ScriptedReply& ScriptedReply::Drip(std::string bytes, std::chrono::milliseconds interval) {
    m_steps.push_back({StepKind::kDrip, std::move(bytes), interval});
    return *this;
}

// This ends the script: steps added after it are not played. The same holds for Stall, Endless and
// Cut.
ScriptedReply& ScriptedReply::Reset() {
    m_steps.push_back({StepKind::kReset, "", {}});
    return *this;
}

ScriptedReply& ScriptedReply::Stall() {
    m_steps.push_back({StepKind::kStall, "", {}});
    return *this;
}

ScriptedReply& ScriptedReply::Endless(std::string chunk) {
    m_steps.push_back({StepKind::kEndless, std::move(chunk), {}});
    return *this;
}

ScriptedReply& ScriptedReply::Cut() {
    m_steps.push_back({StepKind::kCut, {}, {}});
    return *this;
}

// -------------------------------------------------------------- RecordedRequest

std::string RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) {
            return value;
        }
    }
    return "";
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    return HeaderCount(name) > 0;
}

int RecordedRequest::HeaderCount(const std::string& name) const {
    return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& h) {
        return EqualsNoCase(h.first, name);
    }));
}

// ----------------------------------------------------------- LoopbackHttpServer

struct LoopbackHttpServer::Connection {
    int fd = -1;  // guarded by the server's mutex; -1 once closed
    // Set under the server's mutex as the thread's last change to shared state, so joining a
    // thread marked this way takes hardly any time.
    bool finished = false;
    std::thread thread;
};

namespace {

// Waits until the channel has data, the client hangs up, the server stops,
// or the timeout passes (a negative timeout waits without end).
WaitResult WaitOn(const Channel& channel, int wakeFd, int timeoutMs) {
    // TLS may have read a whole record from the socket while handing over only part of it. Polling
    // the socket then could wait for bytes that are already here.
    if (channel.ssl != nullptr && SSL_pending(channel.ssl) > 0) {
        return WaitResult::kReadable;  // decrypted already, the socket may be quiet
    }
    const int fd = channel.fd;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        // A signal restarts the wait with the full timeout, not with what was left of it.
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return WaitResult::kClientGone;
        }
        if (ready == 0) {
            return WaitResult::kTimedOut;
        }
        // The wake pipe is checked first, so a stop wins over client data. The stop byte is not
        // read from the pipe, which leaves it readable and lets one byte wake every waiting
        // thread.
        if (fds[1].revents != 0) {
            return WaitResult::kStopped;
        }
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return WaitResult::kClientGone;
        }
        // A hang-up without an error also lands here. The read that follows then returns what is
        // left, or 0 for the end, and the caller learns from that that the client has gone.
        return WaitResult::kReadable;
    }
}

// Reads what the client sends into buffer; 0 once it has closed, or failed.
ssize_t Receive(const Channel& channel, char* buffer, std::size_t size) {
    if (channel.ssl != nullptr) {
        const int got = SSL_read(channel.ssl, buffer, static_cast<int>(size));
        return got > 0 ? got : 0;
    }
    const ssize_t got = recv(channel.fd, buffer, size, 0);
    return got > 0 ? got : 0;
}

// Reads and drops what the client sends; false once it has closed. Called
// when the channel is readable.
bool DiscardInput(const Channel& channel) {
    char scratch[4096];
    if (channel.ssl != nullptr) {
        return Receive(channel, scratch, sizeof scratch) > 0;
    }
    // MSG_DONTWAIT keeps this from blocking if the socket has nothing to give after all. That case
    // counts as a client that is still there; only an end of stream or a real error gives false.
    const ssize_t got = recv(channel.fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Blocks until everything is handed over, or returns false once the client cannot be written to.
// It does not watch the wake pipe; the server's destructor frees a blocked send by shutting the
// socket down.
bool SendAll(const Channel& channel, const char* data, std::size_t size) {
    if (channel.ssl != nullptr) {
        while (size > 0) {
            // SSL_write takes its length as an int, so large data goes in pieces of at most 1 MiB:
            // 2.5 MiB becomes pieces of 1, 1 and 0.5 MiB.
            const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 20));
            const int sent = SSL_write(channel.ssl, data, chunk);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }
    const int fd = channel.fd;
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a departed client into an error return instead of a
        // SIGPIPE. The TLS branch has no such flag and relies on the signal being ignored in
        // LoadTls.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Waits for duration while watching the client; false when the client left
// or the server stopped.
bool PauseOn(const Channel& channel, int wakeFd, std::chrono::milliseconds duration) {
    // A fixed deadline keeps a client that goes on sending from stretching the pause: each round
    // drops the input and waits only for what is left. A client that closes its sending side
    // counts as gone. A zero duration returns true without looking at the client.
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        // The cast above rounds down, so one is added back: just after a 100 ms pause begins, 99.9
        // ms counts as 99, and the poll waits 100 rather than ending early.
        switch (WaitOn(channel, wakeFd, static_cast<int>(left.count()) + 1)) {
            case WaitResult::kTimedOut:
                return true;
            case WaitResult::kReadable:
                if (!DiscardInput(channel)) {
                    return false;
                }
                break;
            default:
                return false;
        }
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
    Start();
}

// TLS must be loaded before the callback can be set, and Start comes last because its thread
// accepts clients at once. The protocols affect the handshake only; ServeConnection still reads a
// textual request head whichever one is agreed on.
LoopbackHttpServer::LoopbackHttpServer(const TlsIdentity& tls, std::vector<std::string> protocols) {
    LoadTls(tls);
    for (const std::string& protocol : protocols) {
        // ALPN lists are packed as a length byte followed by the name, so "h2" and "http/1.1"
        // become 2, "h2", 8, "http/1.1", 12 bytes in total. Each name must therefore be 1 to 255
        // bytes long.
        m_alpn += static_cast<char>(protocol.size());
        m_alpn += protocol;
    }
    SSL_CTX_set_alpn_select_cb(
        static_cast<SSL_CTX*>(m_tls),
        [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
           unsigned inLength, void* context) {
            const std::string& offered = *static_cast<const std::string*>(context);
            unsigned char* chosen = nullptr;
            // The server's list is passed first, so its order decides when both sides share
            // several protocols. Without a common one, NOACK lets the handshake go on with no
            // protocol agreed.
            if (SSL_select_next_proto(&chosen, outLength,
                                      reinterpret_cast<const unsigned char*>(offered.data()),
                                      static_cast<unsigned>(offered.size()), in,
                                      inLength) != OPENSSL_NPN_NEGOTIATED) {
                return SSL_TLSEXT_ERR_NOACK;
            }
            *out = chosen;
            return SSL_TLSEXT_ERR_OK;
        },
        &m_alpn);
    Start();
}

LoopbackHttpServer::LoopbackHttpServer(const TlsIdentity& tls) {
    LoadTls(tls);
    Start();
}

// Ignoring SIGPIPE applies to the whole process and stays in force after the server is gone. The
// context is stored in m_tls only once both files are loaded. On failure it is freed here, because
// a constructor that throws gets no destructor call.
void LoopbackHttpServer::LoadTls(const TlsIdentity& tls) {
    // A client that leaves mid-reply must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, tls.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("test server: cannot load " + tls.certificateFile);
    }
    m_tls = context;
}

void LoopbackHttpServer::Start() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error("test server: no socket");
    }
    const int yes = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers can run side by side. getsockname below
    // writes the chosen port back into the same address.
    address.sin_port = 0;
    socklen_t addressLength = sizeof address;
    int wake[2];
    // The pipe is made last in this chain, so whichever call fails, the listening socket is the
    // only descriptor to close.
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 128) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        close(m_listenFd);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    // The thread starts last, as AcceptLoop reads the listening socket and the wake pipe straight
    // away.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

// Shutdown goes in a fixed order. The flag and the socket shutdowns free blocked reads and sends,
// and the byte in the pipe wakes the polls. The accept thread is joined first, after which no
// connection can be added and the list can be walked without the lock. The connection threads need
// that lock to finish, so holding it while joining them would deadlock. Descriptors and the TLS
// context go last, once no thread uses them.
LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Unblocks any send into a client that no longer reads.
        for (const auto& connection : m_connections) {
            // A closed connection has -1 here. Its old descriptor number may already belong to
            // something else, which must not be shut down.
            if (connection->fd >= 0) {
                shutdown(connection->fd, SHUT_RDWR);
            }
        }
    }
    const char stop = 's';
    (void)!write(m_wakeWrite, &stop, 1);
    m_acceptThread.join();
    for (const auto& connection : m_connections) {
        connection->thread.join();
    }
    close(m_listenFd);
    close(m_wakeRead);
    close(m_wakeWrite);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return (m_tls != nullptr ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(m_port) + path;
}

void LoopbackHttpServer::Serve(const std::string& path, ScriptedReply reply) {
    Serve(path, std::vector<ScriptedReply>{std::move(reply)});
}

// Replaces an earlier script for the same key and starts from its first reply. The key may be a
// bare path or a full target with its query; ChooseReply tries the full target first.
void LoopbackHttpServer::Serve(const std::string& path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(m_mutex);
    m_scripts[path] = Script{std::move(replies), 0};
}

void LoopbackHttpServer::ServePage(const std::string& path, std::string body,
                                   const std::string& contentType) {
    Serve(path, ScriptedReply::Page(std::move(body), 200, "Content-Type: " + contentType + "\r\n"));
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& request : m_requests) {
        // "/a" matches requests for both "/a" and "/a?x=1", while "/a?x=1" matches only that exact
        // target.
        if (request.path == path || request.target == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

int LoopbackHttpServer::RequestCount(const std::string& path) const {
    return static_cast<int>(Requests(path).size());
}

// True once at least count matching requests have been recorded, including those from before the
// call; false when the timeout passes first. Record wakes the wait after each request.
bool LoopbackHttpServer::WaitForRequests(const std::string& path, int count,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return std::count_if(m_requests.begin(), m_requests.end(), [&](const auto& request) {
                   return request.path == path || request.target == path;
               }) >= count;
    });
}

// A connection counts from the moment AcceptLoop takes it until ServeConnection has closed its
// socket. One that is still waiting to be accepted is not counted.
bool LoopbackHttpServer::WaitUntilIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_openConnections == 0; });
}

// Also rewinds each script to its first reply, while the scripts themselves stay in place.
void LoopbackHttpServer::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    for (auto& [path, script] : m_scripts) {
        script.served = 0;
    }
}

// Runs on its own thread and gives each client a thread of its own, so a stalled or endless reply
// does not hold up other clients. It ends when the destructor writes to the wake pipe.
void LoopbackHttpServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // This takes m_mutex itself, so it has to run before the lock below. Ended threads are
        // collected only here and in the destructor, so they linger until the next client arrives.
        JoinFinishedConnections();
        std::lock_guard lock(m_mutex);
        // The destructor has already shut down the connections it knew of. One added now would
        // miss that, so it is closed instead.
        if (m_stopping) {
            close(fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection* raw = connection.get();
        ++m_openConnections;
        m_connections.push_back(std::move(connection));
        // Started with the lock held: the new thread first needs the same lock to read its
        // descriptor, so it gets no further until raw->thread is set.
        raw->thread = std::thread([this, raw] { ServeConnection(*raw); });
    }
}

void LoopbackHttpServer::JoinFinishedConnections() {
    // Finished connections are moved out under the lock and joined after it is released, so other
    // threads are not held up by the joins.
    std::vector<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard lock(m_mutex);
        auto split = std::stable_partition(m_connections.begin(), m_connections.end(),
                                           [](const auto& c) { return !c->finished; });
        std::move(split, m_connections.end(), std::back_inserter(finished));
        m_connections.erase(split, m_connections.end());
    }
    for (const auto& connection : finished) {
        connection->thread.join();
    }
}

// Returns a copy, so a test may replace the script while this reply is still being played.
ScriptedReply LoopbackHttpServer::ChooseReply(const RecordedRequest& request) {
    std::lock_guard lock(m_mutex);
    auto script = m_scripts.find(request.target);
    if (script == m_scripts.end()) {
        script = m_scripts.find(request.path);
    }
    if (script == m_scripts.end() || script->second.replies.empty()) {
        return ScriptedReply::Page("Not found\n", 404, "Content-Type: text/plain\r\n");
    }
    Script& chosen = script->second;
    // The last reply repeats once the list is used up: with two replies, the first four requests
    // get replies 0, 1, 1 and 1.
    const std::size_t index = std::min(chosen.served, chosen.replies.size() - 1);
    ++chosen.served;
    return chosen.replies[index];
}

void LoopbackHttpServer::Record(const RecordedRequest& request) {
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    m_changed.notify_all();
}

// Serves exactly one request: handshake if TLS is on, read the head, choose and record, play the
// steps, then close in the way that ending says. Bytes after the head are not parsed or recorded,
// and there is no keep-alive.
void LoopbackHttpServer::ServeConnection(Connection& connection) {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = connection.fd;
    }
    // kClose ends in good order, with a TLS close message where there is TLS. kCut leaves that
    // message out, so a TLS client sees the stream just end; over plain HTTP the two act alike.
    // kReset aborts the connection, and kDrop closes without waiting for the client.
    enum class Ending { kClose, kReset, kDrop, kCut } ending = Ending::kClose;
    Channel channel{fd, nullptr};
    bool handshaken = true;
    if (m_tls != nullptr) {
        channel.ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
        handshaken = channel.ssl != nullptr && SSL_set_fd(channel.ssl, fd) == 1 &&
                     SSL_accept(channel.ssl) == 1;
        // headEnd stays npos after a failed handshake, so nothing is read or recorded and the
        // function goes straight to its cleanup.
        if (!handshaken) {
            ERR_clear_error();  // a client that refused the certificate
            ending = Ending::kDrop;
        }
    }

    // Read the request head.
    std::string received;
    std::size_t headEnd = std::string::npos;
    while (handshaken && headEnd == std::string::npos && received.size() < kMaxRequestHead) {
        // There is no time limit here: a client that connects and stays silent is kept until it
        // leaves or the server stops.
        if (WaitOn(channel, m_wakeRead, -1) != WaitResult::kReadable) {
            ending = Ending::kDrop;
            break;
        }
        char chunk[4096];
        const ssize_t got = Receive(channel, chunk, sizeof chunk);
        if (got <= 0) {
            ending = Ending::kDrop;
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
        // Everything received so far is searched again, because the blank line may be split across
        // two reads.
        headEnd = HeadEnd(received);
    }

    if (headEnd != std::string::npos) {
        RecordedRequest request = ParseRequestHead(received.substr(0, headEnd));
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) {
            request.clientPort = ntohs(peer.sin_port);
        }
        request.tlsResumed = channel.ssl != nullptr && SSL_session_reused(channel.ssl) == 1;
        // The reply is chosen before the request is recorded, and recorded before anything is
        // sent. So once WaitForRequests reports a request its reply is settled, and a client that
        // has received any of the reply can rely on the request being listed.
        const ScriptedReply reply = ChooseReply(request);
        Record(request);
        bool going = true;
        for (const auto& step : reply.Steps()) {
            if (!going) {
                break;
            }
            switch (step.kind) {
                case ScriptedReply::StepKind::kSend:
                    going = SendAll(channel, step.bytes.data(), step.bytes.size());
                    break;
                case ScriptedReply::StepKind::kPause:
                    going = PauseOn(channel, m_wakeRead, step.interval);
                    break;
                case ScriptedReply::StepKind::kDrip:
                    for (char byte : step.bytes) {
                        going = PauseOn(channel, m_wakeRead, step.interval) &&
                                SendAll(channel, &byte, 1);
                        // This leaves only the byte loop; going being false then ends the step
                        // loop on its next round.
                        if (!going) {
                            break;
                        }
                    }
                    break;
                case ScriptedReply::StepKind::kReset:
                    ending = Ending::kReset;
                    going = false;
                    break;
                case ScriptedReply::StepKind::kCut:
                    ending = Ending::kCut;
                    going = false;
                    break;
                case ScriptedReply::StepKind::kStall:
                    // Hold the connection until the client leaves or the server stops.
                    while (WaitOn(channel, m_wakeRead, -1) == WaitResult::kReadable &&
                           DiscardInput(channel)) {
                    }
                    going = false;
                    ending = Ending::kDrop;
                    break;
                case ScriptedReply::StepKind::kEndless:
                    // The loop does not poll the wake pipe, so it looks at m_stopping after each
                    // chunk. Otherwise a client that keeps reading could hold the thread past the
                    // stop.
                    while (SendAll(channel, step.bytes.data(), step.bytes.size())) {
                        std::lock_guard lock(m_mutex);
                        if (m_stopping) {
                            break;
                        }
                    }
                    going = false;
                    ending = Ending::kDrop;
                    break;
            }
        }
    }

    if (ending == Ending::kReset) {
        // Lingering for zero seconds makes the close below send a reset and discard unsent data,
        // so bytes from earlier steps may not reach the client.
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else if (ending == Ending::kClose || ending == Ending::kCut) {
        // Close our side, then let the client read to the end and leave, so
        // that no unread byte turns the close into a reset.
        if (channel.ssl != nullptr && ending == Ending::kClose) {
            SSL_shutdown(channel.ssl);
        }
        shutdown(fd, SHUT_WR);
        // The 2000 ms limit applies to each wait, so it starts again whenever the client sends
        // something.
        while (WaitOn(channel, m_wakeRead, 2000) == WaitResult::kReadable &&
               DiscardInput(channel)) {
        }
    }
    // Freeing the TLS object does not close the socket, since SSL_set_fd leaves it with the
    // caller; the close below does. Over plain HTTP the pointer is null, which SSL_free accepts.
    SSL_free(channel.ssl);
    {
        // Closing and setting -1 happen under one lock, so the destructor cannot shut down a
        // descriptor number that has since been reused.
        std::lock_guard lock(m_mutex);
        close(fd);
        connection.fd = -1;
        connection.finished = true;
        --m_openConnections;
    }
    // The destructor joins this thread before the members go away, so m_changed still exists here
    // even when the server is stopping.
    m_changed.notify_all();
}

// --------------------------------------------------------------- UnacceptedPort

UnacceptedPort::UnacceptedPort() {
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressLength = sizeof address;
    if (m_listenFd < 0 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 0) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) {
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Fill the accept queue with connections nobody accepts. Once it is full
    // the kernel drops further handshakes, so a new connect just waits.
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that connect returns at once and the poll below can limit the wait to
        // 100 ms.
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0) {
            break;
        }
        // Stored before connecting so that the destructor closes it in each case. The fillers must
        // stay open as long as the object lives, because they are what keeps the queue full.
        m_fillers.push_back(filler);
        const int started = connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (started != 0 && errno != EINPROGRESS) {
            break;
        }
        pollfd pending{filler, POLLOUT, 0};
        if (poll(&pending, 1, 100) == 0) {
            break;  // this handshake is no longer answered: the queue is full
        }
    }
}

UnacceptedPort::~UnacceptedPort() {
    for (int fd : m_fillers) {
        close(fd);
    }
    close(m_listenFd);
}

std::string UnacceptedPort::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// ------------------------------------------------------------- TestCertificates

namespace {

// Runs one openssl command in folder; throws when it fails.
void RunOpenssl(const std::string& folder, const std::string& arguments) {
    const std::string command =
        "cd '" + folder + "' && openssl " + arguments + " >openssl.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("test certificates: openssl " + arguments + " failed");
    }
}

// The commands pick sections by name: ca for the root, loopback and other for server certificates,
// signing for "openssl ca". unique_subject must be off because the expired and the future
// certificate are made from the same request and so share a subject.
constexpr char kOpensslConfig[] = R"(
[req]
distinguished_name = name
prompt = no
[name]
CN = Tolvane test
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[loopback]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
[other]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.invalid
[signing]
database = signed.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
)";

// A file that cannot be opened gives an empty string, not an error.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A certificate for 127.0.0.1 signed by the CA, valid only from start to end
// (as openssl ca reads them: YYYYMMDDHHMMSSZ), made unless already there.
TlsIdentity SignedBetween(const std::string& folder, const std::string& name, const char* start,
                          const char* end) {
    const TlsIdentity identity{folder + "/" + name + ".crt", folder + "/server.key"};
    // The file serves as a cache: a second call with the same name returns the existing
    // certificate without running openssl.
    if (!std::filesystem::exists(identity.certificateFile)) {
        // "openssl ca" needs an existing database, which may be empty, and a serial file. They are
        // made once and then kept, as openssl advances the serial with each certificate. Starting
        // at hexadecimal 10 stays clear of serials 2, 3 and 4, which are given out elsewhere under
        // the same CA.
        if (!std::filesystem::exists(folder + "/serial.txt")) {
            std::ofstream(folder + "/signed.txt");
            std::ofstream(folder + "/serial.txt") << "10\n";
        }
        RunOpenssl(folder, std::string("ca -batch -notext -config openssl.cnf -name signing") +
                               " -cert ca.crt -keyfile ca.key -in server.csr -startdate " + start +
                               " -enddate " + end +
                               " -extfile openssl.cnf -extensions loopback -out " + name + ".crt");
    }
    return identity;
}

}  // namespace

// The order matters: the configuration is read by the commands after it, and the CA and the
// server's request must exist before anything is signed. One server key is shared by all the
// identities, which therefore differ only in their certificates.
TestCertificates::TestCertificates() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tolvane-certificates-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("test certificates: no temporary folder");
    }
    m_folder = pattern;
    std::ofstream(m_folder + "/openssl.cnf") << kOpensslConfig;
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    RunOpenssl(m_folder, "req -config openssl.cnf -x509 " + key +
                             " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Tolvane test CA'"
                             " -extensions ca");
    RunOpenssl(m_folder, "req -config openssl.cnf -new " + key +
                             " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
    for (const char* name : {"loopback", "other"}) {
        RunOpenssl(m_folder, std::string("x509 -req -in server.csr -CA ca.crt -CAkey ca.key") +
                                 " -set_serial " + (name[0] == 'l' ? "2" : "3") +
                                 " -days 2 -extfile openssl.cnf -extensions " + name + " -out " +
                                 name + ".crt");
    }
    // Signed with the server's own key but carrying the loopback extensions, so its address
    // matches and only its issuer is unknown to a client that trusts the CA.
    RunOpenssl(m_folder,
               "req -config openssl.cnf -x509 -key server.key -out self.crt -days 2"
               " -subj '/CN=127.0.0.1' -extensions loopback");
}

TestCertificates::~TestCertificates() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string TestCertificates::CaFile() const {
    return m_folder + "/ca.crt";
}

TlsIdentity TestCertificates::Trusted() const {
    return {m_folder + "/loopback.crt", m_folder + "/server.key"};
}

// Signed by the same CA as the trusted one, but its alternative name is other.invalid, so it does
// not match 127.0.0.1.
TlsIdentity TestCertificates::WrongName() const {
    return {m_folder + "/other.crt", m_folder + "/server.key"};
}

TlsIdentity TestCertificates::SelfSigned() const {
    return {m_folder + "/self.crt", m_folder + "/server.key"};
}

TlsIdentity TestCertificates::Expired() const {
    return SignedBetween(m_folder, "expired", "20200101000000Z", "20200102000000Z");
}

TlsIdentity TestCertificates::NotYetValid() const {
    return SignedBetween(m_folder, "future", "20900101000000Z", "20900102000000Z");
}

TlsIdentity TestCertificates::HugeChain() const {
    const TlsIdentity identity{m_folder + "/huge.crt", m_folder + "/server.key"};
    if (!std::filesystem::exists(identity.certificateFile)) {
        // A certificate the CA signs with a private extension of 330 KB of
        // zeros (a DER octet string with a three-byte length), sent ten times.
        constexpr std::size_t kPadding = 330'000;
        char length[16];
        // 330000 is 050910 in hexadecimal, so this writes "0483050910": tag 04, 83 for three
        // length bytes, then the length. Two hex digits per byte follow, 660000 zeros in all.
        std::snprintf(length, sizeof length, "0483%06zx", kPadding);
        std::ofstream(m_folder + "/padding.cnf")
            << "[padding]\nbasicConstraints = CA:FALSE\n1.3.6.1.4.1.55555.1 = DER:" << length
            << std::string(2 * kPadding, '0') << "\n";
        RunOpenssl(m_folder,
                   "x509 -req -in server.csr -CA ca.crt -CAkey ca.key -set_serial 4 -days 2"
                   " -extfile padding.cnf -extensions padding -out padding.crt");
        const std::string padding = ReadWhole(m_folder + "/padding.crt");
        std::ofstream out(identity.certificateFile, std::ios::binary);
        // The server certificate must come first, because the chain file's first entry is used as
        // the server's own and the rest are sent after it. The ten copies add about 3.3 MB to the
        // handshake.
        out << ReadWhole(Trusted().certificateFile);
        for (int i = 0; i < 10; ++i) {
            out << padding;
        }
        // Flushing here brings out write errors, such as a full disk, that would pass unnoticed
        // when the stream is destroyed.
        if (!out.flush()) {
            throw std::runtime_error("test certificates: cannot write " + identity.certificateFile);
        }
    }
    return identity;
}
