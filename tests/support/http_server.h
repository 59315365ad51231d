// SPDX-License-Identifier: MIT
// A scripted HTTP server on 127.0.0.1 for tests that talk HTTP.
//
// It listens on an ephemeral port from construction to destruction, on a
// thread of its own (one more thread per open connection). For each path it
// plays the reply a test scripted, byte for byte, and records what every
// request carried. All members may be called from any thread.
//
//     LoopbackHttpServer server;
//     server.ServePage("/page.html", "<p>Hello</p>\n");          // a normal 200 page
//     server.Serve("/moved", ScriptedReply::Raw(                  // exact bytes
//         "HTTP/1.1 302 Found\r\nLocation: " + server.Url("/page.html") + "\r\n\r\n"));
//     server.Serve("/reset", ScriptedReply()                      // a scripted misbehaviour
//         .Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst part")
//         .Reset());
//     ... fetch server.Url("/moved") ...
//     EXPECT_EQ(server.RequestCount("/page.html"), 1);
//     EXPECT_EQ(server.Requests("/page.html")[0].Header("Accept"), "text/*");
//
// One request per connection: the server reads a request head, plays the
// reply, then closes its side (unless the script ends in Reset or Stall).
// A script is found by the whole request target first, then by the target
// without its query; an unscripted path gets a 404 page.
// Serve() with several replies answers the first request with the first
// reply, the second with the second, and every later one with the last.
//
// Nothing here sleeps to wait: pauses and stalls wait on the connection, so
// they end as soon as the client goes away or the server is destroyed.
//
// Given a certificate and its key, the server speaks https instead: the TLS
// handshake comes first, then the same scripts play inside it. Certificates
// for that are made at run time by TestCertificates, with a throwaway CA that
// a client trusts when CURL_CA_BUNDLE names its file:
//
//     TestCertificates certificates;                       // in a temporary folder
//     setenv("CURL_CA_BUNDLE", certificates.CaFile().c_str(), 1);
//     LoopbackHttpServer secure(certificates.Trusted());   // https://127.0.0.1:<port>
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// What the server does on one connection, as a list of steps played in order.
class ScriptedReply {
public:
    enum class StepKind { kSend, kPause, kDrip, kReset, kStall, kEndless, kCut };
    struct Step {
        StepKind kind;
        std::string bytes;                      // kSend, kDrip, kEndless
        std::chrono::milliseconds interval{0};  // kPause, kDrip
    };

    // Exactly these bytes, then the server closes the connection.
    static ScriptedReply Raw(std::string bytes);
    // A well-formed response with Content-Length and "Connection: close".
    // extraHeaders are whole header lines, each ended with CR LF.
    static ScriptedReply Page(std::string body, int status = 200,
                              const std::string& extraHeaders = "");

    // Sends bytes at once.
    ScriptedReply& Send(std::string bytes);
    // Waits this long (or until the client leaves) before the next step.
    ScriptedReply& Pause(std::chrono::milliseconds duration);
    // Sends bytes one at a time with interval before each byte.
    ScriptedReply& Drip(std::string bytes, std::chrono::milliseconds interval);
    // Ends the connection abortively: the client sees a reset.
    ScriptedReply& Reset();
    // Sends nothing more and keeps the connection open until the client
    // leaves or the server is destroyed.
    ScriptedReply& Stall();
    // Sends chunk over and over until the client leaves or the server stops.
    ScriptedReply& Endless(std::string chunk);
    // Closes the connection as a plain close does, but over TLS without
    // close_notify: as a cut on the way would end it.
    ScriptedReply& Cut();

    const std::vector<Step>& Steps() const { return m_steps; }

private:
    std::vector<Step> m_steps;
};

// A server certificate and its private key, as PEM files.
struct TlsIdentity {
    std::string certificateFile;
    std::string keyFile;
};

// A throwaway CA and server certificates for 127.0.0.1, made with the
// openssl command line in a temporary folder that lives as long as this
// object. Throws std::runtime_error when openssl fails.
class TestCertificates {
public:
    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The CA's certificate: the file a client is to trust.
    std::string CaFile() const;
    // Signed by the CA for the address 127.0.0.1.
    TlsIdentity Trusted() const;
    // Signed by the CA, but for the host name "other.invalid" only.
    TlsIdentity WrongName() const;
    // For 127.0.0.1, but signed by itself, so no client trusts it.
    TlsIdentity SelfSigned() const;
    // Signed by the CA for 127.0.0.1, but valid only in 2020, or only in
    // 2090. Made at the first call.
    TlsIdentity Expired() const;
    TlsIdentity NotYetValid() const;
    // Trusted()'s certificate followed by ten of 330 KB that the CA signed,
    // 3.3 MB of chain that verifies but for its size. Made at the first call.
    TlsIdentity HugeChain() const;

private:
    std::string m_folder;
};

// One request as the server read it.
struct RecordedRequest {
    std::string requestLine;  // "GET /a?b=1 HTTP/1.1", without its line end
    std::string method;
    std::string target;                                        // "/a?b=1"
    std::string path;                                          // "/a"
    std::vector<std::pair<std::string, std::string>> headers;  // in order received
    std::string head;         // the raw request head, request line to the empty line
    int clientPort = 0;       // the port the client's connection came from
    bool tlsResumed = false;  // over TLS: the client resumed an earlier session

    // The value of the first header of that name (compared case-insensitively),
    // or "" when there is none.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    // How many headers of that name the request carried.
    int HeaderCount(const std::string& name) const;
};

class LoopbackHttpServer {
public:
    // Binds 127.0.0.1 on an ephemeral port and starts serving. Throws
    // std::runtime_error when no socket can be opened.
    LoopbackHttpServer();
    // The same over TLS with this certificate. Throws std::runtime_error
    // when the certificate or key cannot be loaded.
    explicit LoopbackHttpServer(const TlsIdentity& tls);
    // The same, choosing by ALPN the first of protocols ("h2", "http/1.1")
    // that the client offers too; the handshake goes on without ALPN when
    // they have none in common. The scripts are played as HTTP/1.1 whatever
    // was chosen.
    LoopbackHttpServer(const TlsIdentity& tls, std::vector<std::string> protocols);
    // Cuts every open connection (stalls and endless bodies included) and
    // joins all threads.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by path.
    std::string Url(const std::string& path) const;

    // Scripts the replies for a path (see the top of this file). Replaces
    // any earlier script of that path and restarts its reply sequence.
    void Serve(const std::string& path, ScriptedReply reply);
    void Serve(const std::string& path, std::vector<ScriptedReply> replies);
    // A 200 page with this body.
    void ServePage(const std::string& path, std::string body,
                   const std::string& contentType = "text/html");

    // Every request received so far, in order, or those of one path.
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(const std::string& path) const;
    int RequestCount(const std::string& path) const;
    // Waits until the path has had at least count requests; false when the
    // timeout passed first.
    bool WaitForRequests(const std::string& path, int count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until no connection is open any more (every reply played and
    // every client gone); false when the timeout passed first.
    bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Forgets the recorded requests and resets every reply sequence.
    void ClearRequests();

private:
    struct Connection;
    struct Script {
        std::vector<ScriptedReply> replies;
        std::size_t served = 0;
    };

    void AcceptLoop();
    void ServeConnection(Connection& connection);
    ScriptedReply ChooseReply(const RecordedRequest& request);
    void Record(const RecordedRequest& request);
    void JoinFinishedConnections();

    void LoadTls(const TlsIdentity& tls);
    void Start();

    int m_listenFd = -1;
    int m_wakeRead = -1;  // readable once the server stops
    int m_wakeWrite = -1;
    int m_port = 0;
    void* m_tls = nullptr;  // SSL_CTX*, for a TLS server
    std::string m_alpn;     // the protocols offered, in ALPN's wire form
    std::thread m_acceptThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::map<std::string, Script> m_scripts;
    std::vector<RecordedRequest> m_requests;
    std::vector<std::unique_ptr<Connection>> m_connections;
    int m_openConnections = 0;
};

// A port on 127.0.0.1 that never takes a connection: its listen queue is
// filled at once, so a further connect neither succeeds nor is refused and
// only a connect timeout ends it.
class UnacceptedPort {
public:
    UnacceptedPort();
    ~UnacceptedPort();
    UnacceptedPort(const UnacceptedPort&) = delete;
    UnacceptedPort& operator=(const UnacceptedPort&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const;

private:
    int m_listenFd = -1;
    std::vector<int> m_fillers;
    int m_port = 0;
};
