// SPDX-License-Identifier: MIT
// Session / connection / request layer over libcurl: the HTTP client the
// page fetcher stands on, offering only the operations it calls.
//
//   HttpSession     settings shared by one fetch: agent name, time limits,
//                   cancel flag; the deadline of the whole fetch.
//   HttpConnection  one server and port. Every request opens a connection
//                   of its own and closes it when its transfer ends.
//   HttpRequest     one GET of one object. SendRequest() returns once the
//                   status and headers are in; ReadPieces() then reads the
//                   body to its end, cutting it line by line into the
//                   caller's line buffer straight from what libcurl hands
//                   over, and handing each piece on as it is complete. No
//                   buffer grows whatever the body's size.
//
// Failures are thrown as HttpError: a libcurl error number and a description.
// Requests never follow redirects and never use a cached copy. Proxies come
// from the usual environment variables, loopback hosts always bypass them.
//
// A session speaks plain http only, unless its features allow https (the
// server's certificate and host name are then always verified against the
// system's certificate store, plus the file CURL_CA_BUNDLE names) or ask
// for compressed transfer (the body is read decoded).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/core_api.h"
#include "platform/fetch_limits.h"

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

// The absolute URL of a parsed one: scheme, host, port and object, with no
// user information.
std::string ComposeUrl(const ParsedUrl& parsed);

// Resolves reference, an absolute URL or a relative one (as a Location
// header may give it), against the absolute URL base. False when either
// cannot be parsed.
bool ResolveUrl(const std::string& base, const std::string& reference, std::string& resolved);

// What a session may do beyond a plain http GET.
struct HttpFeatures {
    bool https = false;        // https:// too, always verified
    bool compression = false;  // ask for gzip and deflate (and br where built in)
};

class HttpConnection;

class HttpSession {
public:
    HttpSession(std::string agentName, FetchLimits limits, const std::atomic<bool>* cancel,
                HttpFeatures features = {});
    virtual ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // A connection to server and port (over TLS when secure); nothing is
    // sent until a request is.
    std::unique_ptr<HttpConnection> GetHttpConnection(const std::string& server,
                                                      unsigned short port, bool secure = false);

    // Time spent waiting for the user (a credentials prompt) is not the
    // server's: it moves the session's deadline on by as much.
    void ExcludeFromLimits(std::chrono::steady_clock::duration waited);

    const std::string& AgentName() const { return m_agentName; }
    const FetchLimits& Limits() const { return m_limits; }
    const HttpFeatures& Features() const { return m_features; }
    const std::atomic<bool>* CancelFlag() const { return m_cancel; }
    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }

private:
    std::string m_agentName;
    FetchLimits m_limits;
    HttpFeatures m_features;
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
    // Ends the connection's use; a request still open goes on until it is
    // closed itself.
    void Close();

    const std::string& Server() const { return m_server; }

private:
    friend class HttpSession;
    HttpConnection(HttpSession& session, std::string server, unsigned short port, bool secure);

    HttpSession& m_session;
    std::string m_server;
    unsigned short m_port;
    bool m_secure;
    std::shared_ptr<CurlMulti> m_multi;
};

class HttpRequest {
public:
    // Takes one piece of the body: length bytes at piece, followed by a NUL.
    // It may rewrite the piece in place. Returns false to stop reading.
    using PieceHandler = bool (*)(void* context, char* piece, unsigned length);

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

    // Reads the body to its end in pieces, each cut into lineBuffer (limit
    // characters and a NUL): a piece ends after a line feed, or after limit
    // characters when no line feed comes within them, or where the body
    // ends. Each piece goes to handler as soon as it is complete. Returns
    // true once the body has ended, false when handler asked to stop (the
    // rest of the body is not read). Throws HttpError when reading fails or
    // a time limit passes; the pieces handed on until then stay handed on.
    bool ReadPieces(char* lineBuffer, unsigned limit, PieceHandler handler, void* context);

    // Ends the transfer if one is running and wipes the credentials.
    void Close();

private:
    friend class HttpConnection;
    friend struct RequestCallbacks;
    HttpRequest(HttpSession& session, std::shared_ptr<CurlMulti> multi, std::string url,
                bool secure);

    void Configure();
    void ConfigureTls();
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
    bool m_secure = false;
    bool m_easyLent = false;  // m_easy is the thread's, given back on Close (set by m_easy's start)
    void* m_easy = nullptr;   // CURL*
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
    bool m_paused = false;  // body bytes came before ReadPieces: libcurl holds them
    std::chrono::steady_clock::time_point m_lastByte;

    // The body's reader, while ReadPieces runs.
    PieceHandler m_handler = nullptr;
    void* m_handlerContext = nullptr;
    bool m_handlerStopped = false;
    char* m_line = nullptr;  // the piece being cut
    unsigned m_lineLimit = 0;
    unsigned m_lineLength = 0;
};
