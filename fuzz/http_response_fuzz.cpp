// SPDX-License-Identifier: MIT
// HTTP response handling through the whole fetcher: FetchPage against a
// loopback server that answers with the fuzzed bytes, every input on fresh
// state (a server of its own, and the fetch's own libcurl handles). The
// input is the first connection's answer, optionally followed by two NUL
// bytes and the answer to every later connection (a redirect's or a resent
// request's);
// "@PORT@" stands for the server's port. A 401 is answered with
// credentials. Checked: a fetch that succeeds leaves a NUL-terminated text
// within the buffer, and every diagnostic is exactly one line.
//
// The run stays on loopback whatever a fuzzed redirect names: this program
// puts its own getaddrinfo and connect before the C library's (libcurl
// calls them through the dynamic linker). A name other than localhost is
// unknown at once, without asking a name server, and a connection to an
// address other than loopback is refused.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fetch/fetch_page.h"
#include "fuzz/fuzz_support.h"

namespace {

bool IsLoopback(const sockaddr* address) {
    if (address == nullptr) {
        return false;
    }
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return address->sa_family == AF_UNIX;
}

template <class Function>
Function* Next(const char* name) {
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) {
    static auto* const next =
        Next<int(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    in6_addr numeric{};
    const bool allowed = node == nullptr || std::strcmp(node, "localhost") == 0 ||
                         inet_pton(AF_INET, node, &numeric) == 1 ||
                         inet_pton(AF_INET6, node, &numeric) == 1;
    return allowed && next != nullptr ? next(node, service, hints, result) : EAI_NONAME;
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    static auto* const next = Next<int(int, const sockaddr*, socklen_t)>("connect");
    if (!IsLoopback(address) || next == nullptr) {
        errno = ECONNREFUSED;
        return -1;
    }
    return next(fd, address, length);
}

namespace {

// Answers each connection once it has read the request's header block,
// then closes it. One server per input, on a port of its own, so that no
// connection left over from an earlier input can take this input's answers.
class ScriptedServer {
public:
    ScriptedServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            FuzzFail("no loopback listener");
        }
        m_port = ntohs(address.sin_port);
    }
    ~ScriptedServer() {
        // Wakes the accept; the thread then ends.
        shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        close(m_listener);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int Port() const { return m_port; }

    void Start(std::string first, std::string later) {
        m_first = std::move(first);
        m_later = std::move(later);
        m_thread = std::thread([this] { Serve(); });
    }

private:
    void Serve() {
        for (int connections = 0;; ++connections) {
            const int connection = accept(m_listener, nullptr, nullptr);
            if (connection < 0) {
                return;  // shut down
            }
            const std::string& answer = connections == 0 ? m_first : m_later;
            timeval timeout{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    break;
                }
                request.append(chunk, static_cast<size_t>(n));
            }
            size_t sent = 0;
            while (sent < answer.size()) {
                const ssize_t n =
                    send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                sent += static_cast<size_t>(n);
            }
            shutdown(connection, SHUT_WR);
            close(connection);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_first;
    std::string m_later;
};

class YesPrompt : public ICredentialsPrompt {
public:
    bool PromptCredentials(const std::string&, const std::string&, std::string& user,
                           std::string& password) override {
        user = "user";
        password = "secret";
        return true;
    }
};

class LineCheck : public IFetchDiagnostics {
public:
    void WriteDiagnostic(const std::string& line) override {
        if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) {
            FuzzFail("a diagnostic that is not exactly one line");
        }
        // Running one input by hand, its diagnostics can be shown.
        if (std::getenv("TOLVANE_FUZZ_VERBOSE") != nullptr) {
            std::fputs(line.c_str(), stderr);
        }
    }
};

std::string WithPort(std::string text, int port) {
    const std::string token = "@PORT@";
    const std::string number = std::to_string(port);
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), number);
        at += number.size();
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptedServer server;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(std::string("\0\0", 2));
    const std::string first = input.substr(0, split);
    const std::string later = split == std::string::npos ? "" : input.substr(split + 2);
    server.Start(WithPort(first, server.Port()), WithPort(later, server.Port()));

    YesPrompt prompt;
    LineCheck diagnostics;
    FetchOptions options;
    options.prompt = &prompt;
    options.diagnostics = &diagnostics;
    // Short limits: a response that stalls costs little of the run.
    options.limits = FetchLimits{500, 300, 1000};

    // Exactly the capacity asked for, so that a write past it is caught.
    constexpr unsigned kCapacity = 4096;
    std::vector<char> buffer(kCapacity);
    int length = -1;
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/page";
    const int result = FetchPage(url.c_str(), buffer.data(), kCapacity, &length, options);
    if (result == kFetchOk) {
        if (length < 0 || static_cast<unsigned>(length) >= kCapacity ||
            buffer[static_cast<std::size_t>(length)] != '\0') {
            FuzzFail("a fetch succeeded without a terminated text inside the buffer");
        }
    } else if (length != -1) {
        FuzzFail("a failed fetch wrote the length");
    }
    return 0;
}
