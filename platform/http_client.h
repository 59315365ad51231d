// SPDX-License-Identifier: MIT
// Session / connection / request layer over libcurl: the HTTP client the
// page fetcher stands on, offering only the operations it calls.
//
//   HttpSession     settings shared by one fetch: agent name, time limits,
//                   cancel flag; the deadline of the whole fetch.
//   HttpConnection  one server and port; its requests share a pool of
//                   open connections, dropped when it is closed.
//   HttpRequest     one GET of one object. SendRequest() returns once the
//                   status and headers are in; the body is then pulled line
//                   by line with ReadString() into the caller's line buffer.
//                   The transfer is paused while the piece libcurl handed
//                   over last (at most 16 KB, in a fixed buffer) is still
//                   being read, so no buffer grows whatever the body's size.
//
// Failures are thrown as HttpError: a libcurl error number and a description.
// Requests never follow redirects and never use a cached copy. Proxies come
// from the usual environment variables, loopback hosts always bypass them.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/core_api.h"

// Call once in main() before any thread starts. Every session also makes
// sure of it (the first call wins), so tests need not.
TOLVANE_CORE_API void InitHttpClient();

// A failure reported by the client.
class HttpError {
public:
    HttpError(long code, std::string description)
        : m_dwError(code), m_description(std::move(description)) {}
    long m_dwError;  // the libcurl error number (or 28 for our own timeouts)
    // Copies the description into buffer (size bytes, at most size - 1
    // characters, always terminated) and returns true.
    bool GetErrorMessage(char* buffer, unsigned size) const;
    const std::string& Description() const { return m_description; }

private:
    std::string m_description;
};

// What the URL parser gives.
enum class UrlService { kHttp, kHttps, kOther };

struct ParsedUrl {
    UrlService service = UrlService::kOther;
    std::string server;  // host name or address (an IPv6 address without brackets)
    std::string object;  // path with its query, "/" when the URL gives none
    unsigned short port = 80;
};

// Parses an absolute URL "scheme://[user@]host[:port][/path][?query][#fragment]".
// The scheme is compared without regard to case; the fragment is dropped;
// white space at the end (a carriage return left over from a header line) is
// ignored. False for anything else: no scheme, an empty host, a port that
// is not a number from 1 to 65535, or a control character or blank inside.
bool ParseUrl(const char* url, ParsedUrl& parsed);

struct HttpLimits {
    long connectTimeoutMs = 15000;  // until the server accepts
    long stallTimeoutMs = 30000;    // longest wait for the next byte
    long totalTimeoutMs = 120000;   // the whole session, all requests included
};

class HttpConnection;

class HttpSession {
public:
    HttpSession(std::string agentName, HttpLimits limits, const std::atomic<bool>* cancel);
    virtual ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // A connection to server and port; nothing is sent until a request is.
    std::unique_ptr<HttpConnection> GetHttpConnection(const std::string& server,
                                                      unsigned short port);
    void Close() {}

    const std::string& AgentName() const { return m_agentName; }
    const HttpLimits& Limits() const { return m_limits; }
    const std::atomic<bool>* CancelFlag() const { return m_cancel; }
    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }

private:
    std::string m_agentName;
    HttpLimits m_limits;
    const std::atomic<bool>* m_cancel;
    std::chrono::steady_clock::time_point m_deadline;
};

class HttpRequest;
struct CurlMulti;

class HttpConnection {
public:
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    // A GET request for object (path with query). Throws HttpError when
    // libcurl has no handle to give.
    std::unique_ptr<HttpRequest> OpenRequest(const std::string& object);
    // Drops the pooled connections. A request still open keeps them alive
    // until it is closed itself.
    void Close();

    const std::string& Server() const { return m_server; }

private:
    friend class HttpSession;
    HttpConnection(HttpSession& session, std::string server, unsigned short port);

    HttpSession& m_session;
    std::string m_server;
    unsigned short m_port;
    std::shared_ptr<CurlMulti> m_multi;
};

class HttpRequest {
public:
    // The largest piece of a body libcurl hands over at once.
    static constexpr std::size_t kStageSize = 16384;

    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Adds each "Name: value" line of block (lines ended by CR LF or LF)
    // that the request does not carry yet; returns how many were added.
    int AddRequestHeadersIfNew(const char* block);
    // Sends the request and waits until the status and every header are
    // in (or the response ended). Throws HttpError. A second call sends the
    // same request again on a new transfer, dropping what the first left.
    void SendRequest();
    // Makes the next SendRequest carry these credentials (basic scheme).
    // They are kept only on this request and wiped when it closes.
    void SetCredentials(const std::string& user, const std::string& password);

    // The status of the last response, 0 before one has come.
    unsigned StatusCode() const { return m_status; }
    // The status line and header lines of the last response exactly as
    // received, each with its own line end, then the empty line.
    const std::string& RawHeaders() const { return m_rawHeaders; }
    // The realm of a basic challenge in WWW-Authenticate, or "".
    std::string AuthRealm() const;

    // Reads the next line of the body into buffer: at most limit characters
    // and a NUL, ending after a line feed when one comes within the limit.
    // Returns false, with buffer[0] set to NUL, once the body has ended.
    // Throws HttpError when reading fails or a time limit passes.
    bool ReadString(char* buffer, unsigned limit);

    // Ends the transfer if one is running and wipes the credentials.
    void Close();

private:
    friend class HttpConnection;
    friend struct RequestCallbacks;
    HttpRequest(HttpSession& session, std::shared_ptr<CurlMulti> multi, std::string url);

    void Configure();
    void StopTransfer();
    // Runs the transfer until ready() holds or the transfer has ended.
    template <typename Ready>
    void Drive(Ready ready);
    [[noreturn]] void ThrowTransferError(long code);
    // Why the transfer must stop now (cancelled, stalled, out of time), or "".
    const char* AbortReason(long& code) const;

    HttpSession& m_session;
    std::shared_ptr<CurlMulti> m_multi;
    std::string m_url;
    std::string m_server;
    void* m_easy = nullptr;        // CURL*
    void* m_headerList = nullptr;  // curl_slist*
    std::vector<std::string> m_headers;
    std::string m_user;
    std::string m_password;
    bool m_hasCredentials = false;
    char m_errorText[256] = {};  // libcurl's detail of the last error

    // The running transfer.
    bool m_attached = false;  // the easy handle is in the multi handle
    bool m_headersDone = false;
    bool m_transferDone = false;
    long m_transferResult = 0;
    bool m_bodyEnded = false;
    long m_abortCode = 0;
    const char* m_abortReason = nullptr;  // why we cut the transfer short
    std::chrono::steady_clock::time_point m_connectedAt{};
    unsigned m_status = 0;
    std::string m_rawHeaders;
    std::exception_ptr m_callbackException;  // thrown inside a callback
    bool m_paused = false;
    std::chrono::steady_clock::time_point m_lastByte;

    // The piece of the body libcurl handed over last, read from m_stageBegin.
    char m_stage[kStageSize];
    std::size_t m_stageBegin = 0;
    std::size_t m_stageEnd = 0;
    bool m_reading = false;  // a ReadString call waits for data
};
