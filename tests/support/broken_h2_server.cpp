// SPDX-License-Identifier: MIT
#include "tests/support/broken_h2_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr std::uint8_t kData = 0x0;
constexpr std::uint8_t kHeaders = 0x1;
constexpr std::uint8_t kSettings = 0x4;
constexpr std::uint8_t kEndHeaders = 0x4;
constexpr std::uint8_t kPadded = 0x8;
constexpr std::uint8_t kAck = 0x1;
// The payload limit that holds until a peer announces a larger one in its SETTINGS; the client's
// SETTINGS are skipped unread here.
constexpr std::uint32_t kDefaultMaxFrame = 16384;
constexpr char kPreface[] = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// The length is the caller's word and is not checked against payload; only its low 24 bits go out,
// high byte first, so 16385 is written as 00 40 01.
std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  const std::string& payload, std::uint32_t length) {
    std::string frame;
    frame += static_cast<char>((length >> 16) & 0xff);
    frame += static_cast<char>((length >> 8) & 0xff);
    frame += static_cast<char>(length & 0xff);
    frame += static_cast<char>(type);
    frame += static_cast<char>(flags);
    const std::uint32_t id = stream & 0x7fffffffu;  // the reserved bit clear
    for (int shift = 24; shift >= 0; shift -= 8) {
        frame += static_cast<char>((id >> shift) & 0xffu);
    }
    return frame + payload;
}

std::string Frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream,
                  const std::string& payload) {
    return Frame(type, flags, stream, payload, static_cast<std::uint32_t>(payload.size()));
}

// Anything short of a full write counts as failure, including a send that timed out.
bool SendAll(SSL* ssl, const std::string& bytes) {
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
}

// Reads frames until the client's request headers (stream 1) are in.
bool ReadRequest(SSL* ssl) {
    std::string in;
    // Offset of the next frame header. sizeof counts the terminating null, hence the minus 1: the
    // preface is 24 bytes and the first frame starts right after it.
    std::size_t at = sizeof kPreface - 1;
    for (;;) {
        while (in.size() >= at + 9) {
            const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };
            const std::uint32_t length =
                (std::uint32_t{byte(at)} << 16) | (std::uint32_t{byte(at + 1)} << 8) | byte(at + 2);
            // A frame still incomplete leaves at where it is, so its header is parsed again after
            // the next read.
            if (in.size() < at + 9 + length) {
                break;
            }
            // The first complete HEADERS frame counts, whatever its stream; Answer replies on
            // stream 1 regardless.
            if (byte(at + 3) == kHeaders) {
                return true;
            }
            // From 24, a SETTINGS frame with 18 bytes of payload moves this to 24 + 9 + 18 = 51.
            at += 9 + length;
        }
        char chunk[4096];
        const int got = SSL_read(ssl, chunk, sizeof chunk);
        if (got <= 0) {
            return false;
        }
        in.append(chunk, static_cast<std::size_t>(got));
        // The frame loop needs at least 33 bytes, so this check on the first 24 comes before any
        // frame is parsed. Nothing is removed from in, so repeating it does no harm.
        if (in.size() >= sizeof kPreface - 1 && in.compare(0, sizeof kPreface - 1, kPreface) != 0) {
            return false;
        }
    }
}

}  // namespace

BrokenHttp2Server::BrokenHttp2Server(const TlsIdentity& tls, Break how, std::string firstPart)
    : m_break(how), m_firstPart(std::move(firstPart)) {
    // Writing to a connection the client has closed would otherwise end the whole test process.
    // The setting is process-wide and outlasts this object.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, tls.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("h2 test server: cannot load " + tls.certificateFile);
    }
    // Runs only when the client sends an ALPN list. Without h2 in that list the handshake fails
    // and Serve counts a refusal; a client that sends no list gets as far as the preface check in
    // ReadRequest.
    SSL_CTX_set_alpn_select_cb(
        context,
        [](SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
           unsigned inLength, void*) {
            static const unsigned char kH2[] = {2, 'h', '2'};
            unsigned char* chosen = nullptr;
            // The result must be checked, since chosen is set even when the lists share nothing.
            if (SSL_select_next_proto(&chosen, outLength, kH2, sizeof kH2, in, inLength) !=
                OPENSSL_NPN_NEGOTIATED) {
                return SSL_TLSEXT_ERR_ALERT_FATAL;
            }
            *out = chosen;
            return SSL_TLSEXT_ERR_OK;
        },
        nullptr);
    m_tls = context;

    // The port stays 0, so the system picks a free one and getsockname reads it back for Url.
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressLength = sizeof address;
    if (m_listenFd < 0 ||
        bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        pipe2(m_wake, O_CLOEXEC) != 0) {
        throw std::runtime_error("h2 test server: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    // Started last, because Serve uses the context, the listening socket and the wake pipe at
    // once.
    m_thread = std::thread([this] { Serve(); });
}

// The thread has to be joined before the descriptors and the context it uses are released.
BrokenHttp2Server::~BrokenHttp2Server() {
    Stop();
    close(m_listenFd);
    close(m_wake[0]);
    close(m_wake[1]);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_tls));
}

// May be called again: after the join the thread is no longer joinable. A connection in progress
// is finished first, as Serve looks at the pipe only between connections.
void BrokenHttp2Server::Stop() {
    if (m_thread.joinable()) {
        const char stop = 's';
        (void)!write(m_wake[1], &stop, 1);
        m_thread.join();
    }
}

std::string BrokenHttp2Server::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

// One connection at a time, until the server is destroyed.
void BrokenHttp2Server::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || fds[1].revents != 0) {
            return;
        }
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // A client that stops reading must not hold the server for ever.
        const timeval limit{10, 0};
        // The limit holds for each single read or write, not for the connection as a whole.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_tls));
        if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
            // Counted once the handshake is done, even if no request follows; any earlier failure
            // counts as refused.
            ++m_http2;
            Answer(ssl);
        } else {
            ++m_refused;
        }
        ERR_clear_error();
        SSL_free(ssl);
        close(fd);
    }
}

void BrokenHttp2Server::Answer(void* handle) {
    SSL* ssl = static_cast<SSL*>(handle);
    if (!ReadRequest(ssl)) {
        return;
    }
    // :status 200 (static table entry 8), then content-type (entry 31) as a
    // literal not indexed: "text/html".
    const std::string headers = std::string("\x88\x0f\x10\x09", 4) + "text/html";
    // HTTP/2 wants SETTINGS as the server's first frame. No DATA frame here carries END_STREAM, so
    // the response never ends properly. m_firstPart must stay within 16384 bytes, or it would
    // break the frame limit before the chosen fault does.
    std::string answer = Frame(kSettings, 0, 0, "") + Frame(kSettings, kAck, 0, "") +
                         Frame(kHeaders, kEndHeaders, 1, headers) + Frame(kData, 0, 1, m_firstPart);
    switch (m_break) {
        case Break::kOversizeFrame:
            answer += Frame(kData, 0, 1, std::string(kDefaultMaxFrame + 1, 'x'));
            break;
        case Break::kBadPadding:
            // A pad length of 40 in a frame of 5 bytes.
            answer += Frame(kData, kPadded, 1,
                            std::string("\x28"
                                        "abcd",
                                        5));
            break;
        case Break::kIdleStream:
            // The client has opened only stream 1, so 3 is still idle and may not carry DATA.
            answer += Frame(kData, 0, 3, "<p>not asked for</p>\n");
            break;
    }
    if (!SendAll(ssl, answer)) {
        return;
    }
    // Until the client has had its say (a GOAWAY) and gone.
    char chunk[4096];
    // Ends on close, error or the ten-second receive limit. Closing with unread input could reset
    // the connection and cost the client part of the answer.
    while (SSL_read(ssl, chunk, sizeof chunk) > 0) {
    }
    SSL_shutdown(ssl);
}
