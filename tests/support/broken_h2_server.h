// SPDX-License-Identifier: MIT
// An https server on 127.0.0.1 that speaks HTTP/2 only and breaks its
// framing in the middle of its answer, after the headers (status 200, no
// content-length) and a first DATA frame of the page:
//
//   kOversizeFrame  a DATA frame longer than the maximum frame size
//   kBadPadding     a padded DATA frame whose padding runs past its end
//   kIdleStream     DATA on a stream the client never opened
//
// A client that offers no "h2" in ALPN is refused in the handshake
// (no_application_protocol), as an HTTP/2-only server does. The frames are
// written by hand, so that they can break every rule.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "tests/support/http_server.h"

class BrokenHttp2Server {
public:
    enum class Break { kOversizeFrame, kBadPadding, kIdleStream };

    BrokenHttp2Server(const TlsIdentity& tls, Break how, std::string firstPart);
    ~BrokenHttp2Server();
    BrokenHttp2Server(const BrokenHttp2Server&) = delete;
    BrokenHttp2Server& operator=(const BrokenHttp2Server&) = delete;

    std::string Url(const std::string& path) const;
    // Stops serving once the connection in hand is done with.
    void Stop();
    // Connections that completed the handshake with "h2" chosen, and those
    // refused for offering no "h2"; final once stopped.
    int Http2Connections() const { return m_http2; }
    int Refused() const { return m_refused; }

private:
    void Serve();
    void Answer(void* ssl);

    Break m_break;
    std::string m_firstPart;
    void* m_tls = nullptr;  // SSL_CTX*
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_http2{0};
    std::atomic<int> m_refused{0};
    std::thread m_thread;
};
