// SPDX-License-Identifier: MIT
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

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

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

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
        lineStart = lineEnd + 1;
        if (first) {
            first = false;
            request.requestLine = line;
            const auto space1 = line.find(' ');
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
    const auto crlf = data.find("\r\n\r\n");
    const auto lf = data.find("\n\n");
    if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf)) {
        return crlf + 4;
    }
    return lf == std::string::npos ? std::string::npos : lf + 2;
}

enum class WaitResult { kReadable, kClientGone, kStopped, kTimedOut };

}  // namespace

// ---------------------------------------------------------------- ScriptedReply

ScriptedReply ScriptedReply::Raw(std::string bytes) {
    ScriptedReply reply;
    reply.Send(std::move(bytes));
    return reply;
}

ScriptedReply ScriptedReply::Page(std::string body, int status, const std::string& extraHeaders) {
    std::string bytes = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                        "\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    bytes += body;
    return Raw(std::move(bytes));
}

ScriptedReply& ScriptedReply::Send(std::string bytes) {
    m_steps.push_back({StepKind::kSend, std::move(bytes), {}});
    return *this;
}

ScriptedReply& ScriptedReply::Pause(std::chrono::milliseconds duration) {
    m_steps.push_back({StepKind::kPause, "", duration});
    return *this;
}

ScriptedReply& ScriptedReply::Drip(std::string bytes, std::chrono::milliseconds interval) {
    m_steps.push_back({StepKind::kDrip, std::move(bytes), interval});
    return *this;
}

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
    bool finished = false;
    std::thread thread;
};

namespace {

// Waits until fd has data, the client hangs up, the server stops, or the
// timeout passes (a negative timeout waits without end).
WaitResult WaitOn(int fd, int wakeFd, int timeoutMs) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return WaitResult::kClientGone;
        }
        if (ready == 0) {
            return WaitResult::kTimedOut;
        }
        if (fds[1].revents != 0) {
            return WaitResult::kStopped;
        }
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return WaitResult::kClientGone;
        }
        return WaitResult::kReadable;
    }
}

// Reads and drops what the client sends; false once it has closed.
bool DiscardInput(int fd) {
    char scratch[4096];
    const ssize_t got = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (got > 0) {
        return true;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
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
bool PauseOn(int fd, int wakeFd, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return true;
        }
        switch (WaitOn(fd, wakeFd, static_cast<int>(left.count()) + 1)) {
            case WaitResult::kTimedOut:
                return true;
            case WaitResult::kReadable:
                if (!DiscardInput(fd)) {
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
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error("test server: no socket");
    }
    const int yes = 1;
    setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t addressLength = sizeof address;
    int wake[2];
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
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Unblocks any send into a client that no longer reads.
        for (const auto& connection : m_connections) {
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
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LoopbackHttpServer::Serve(const std::string& path, ScriptedReply reply) {
    Serve(path, std::vector<ScriptedReply>{std::move(reply)});
}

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
        if (request.path == path || request.target == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

int LoopbackHttpServer::RequestCount(const std::string& path) const {
    return static_cast<int>(Requests(path).size());
}

bool LoopbackHttpServer::WaitForRequests(const std::string& path, int count,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        return std::count_if(m_requests.begin(), m_requests.end(), [&](const auto& request) {
                   return request.path == path || request.target == path;
               }) >= count;
    });
}

bool LoopbackHttpServer::WaitUntilIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_openConnections == 0; });
}

void LoopbackHttpServer::ClearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    for (auto& [path, script] : m_scripts) {
        script.served = 0;
    }
}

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
        JoinFinishedConnections();
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            close(fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        Connection* raw = connection.get();
        ++m_openConnections;
        m_connections.push_back(std::move(connection));
        raw->thread = std::thread([this, raw] { ServeConnection(*raw); });
    }
}

void LoopbackHttpServer::JoinFinishedConnections() {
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

void LoopbackHttpServer::ServeConnection(Connection& connection) {
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = connection.fd;
    }
    enum class Ending { kClose, kReset, kDrop } ending = Ending::kClose;

    // Read the request head.
    std::string received;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos && received.size() < kMaxRequestHead) {
        if (WaitOn(fd, m_wakeRead, -1) != WaitResult::kReadable) {
            ending = Ending::kDrop;
            break;
        }
        char chunk[4096];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0) {
            ending = Ending::kDrop;
            break;
        }
        received.append(chunk, static_cast<std::size_t>(got));
        headEnd = HeadEnd(received);
    }

    if (headEnd != std::string::npos) {
        const RecordedRequest request = ParseRequestHead(received.substr(0, headEnd));
        const ScriptedReply reply = ChooseReply(request);
        Record(request);
        bool going = true;
        for (const auto& step : reply.Steps()) {
            if (!going) {
                break;
            }
            switch (step.kind) {
                case ScriptedReply::StepKind::kSend:
                    going = SendAll(fd, step.bytes.data(), step.bytes.size());
                    break;
                case ScriptedReply::StepKind::kPause:
                    going = PauseOn(fd, m_wakeRead, step.interval);
                    break;
                case ScriptedReply::StepKind::kDrip:
                    for (char byte : step.bytes) {
                        going = PauseOn(fd, m_wakeRead, step.interval) && SendAll(fd, &byte, 1);
                        if (!going) {
                            break;
                        }
                    }
                    break;
                case ScriptedReply::StepKind::kReset:
                    ending = Ending::kReset;
                    going = false;
                    break;
                case ScriptedReply::StepKind::kStall:
                    // Hold the connection until the client leaves or the server stops.
                    while (WaitOn(fd, m_wakeRead, -1) == WaitResult::kReadable &&
                           DiscardInput(fd)) {
                    }
                    going = false;
                    ending = Ending::kDrop;
                    break;
                case ScriptedReply::StepKind::kEndless:
                    while (SendAll(fd, step.bytes.data(), step.bytes.size())) {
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
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else if (ending == Ending::kClose) {
        // Close our side, then let the client read to the end and leave, so
        // that no unread byte turns the close into a reset.
        shutdown(fd, SHUT_WR);
        while (WaitOn(fd, m_wakeRead, 2000) == WaitResult::kReadable && DiscardInput(fd)) {
        }
    }
    {
        std::lock_guard lock(m_mutex);
        close(fd);
        connection.fd = -1;
        connection.finished = true;
        --m_openConnections;
    }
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
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (filler < 0) {
            break;
        }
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
