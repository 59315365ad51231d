// SPDX-License-Identifier: MIT
// One HTTP GET over libcurl, all of it in one call: a new easy handle, one
// blocking curl_easy_perform with libcurl's header, write and progress
// callbacks, and the handle cleaned up before the call returns. Every
// transfer opens a connection of its own and closes it when it ends. What
// a server may see carried from one GET to the next is only what the GETs
// of one check pass share (http/pass_share.h): a resumed TLS session.
//
// Every transfer speaks HTTP/1.1 and nothing else, redirects and resends
// included: libcurl 7.88 ends an HTTP/2 stream that the server's framing
// errors cut short as if it were whole, and one GET per connection gains
// nothing from HTTP/2. An answer cut short is a failure: headers that never
// end, a body shorter than its length or its chunks, and an https body
// without either whose connection ends without TLS's close_notify.
//
//   HttpSession  what the GETs of one fetch share: agent name, time limits,
//                cancel flag, the deadline of the whole fetch.
//   HttpGet      one GET: the status line and headers are kept as
//                received; once they are in, the caller says whether the
//                body is read. A body that is read is cut into the caller's
//                line buffer straight from what libcurl hands over and each
//                piece handed on as it is complete, so no buffer grows
//                whatever the body's size (a compressed one included).
//
// Failures are thrown as HttpError: a libcurl error number and a
// description. A GET never follows redirects and never uses a cached copy.
// Proxies come from the usual environment variables; loopback hosts (by
// address: 127.0.0.0/8, ::1, and the name localhost) always bypass them. A
// session speaks plain http only, unless its features allow https (the
// server's certificate and host name are then always verified against the
// system's certificate store, or the file CURL_CA_BUNDLE names beside the
// system's certificate folder; http/ca_store.h) or ask for compressed
// transfer (the body is read decoded).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "http/url.h"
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

// What a session may do beyond a plain http GET.
struct HttpFeatures {
    bool https = false;        // https:// too, always verified
    bool compression = false;  // ask for gzip and deflate (and br where built in)
    // The status, the Location and the realm as libcurl read them, rather
    // than from the raw header text (HttpResponse).
    bool headersByLibcurl = false;
};

class HttpSession {
public:
    HttpSession(std::string agentName, FetchLimits limits, const std::atomic<bool>* cancel,
                HttpFeatures features = {});
    virtual ~HttpSession() = default;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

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

// The status line and headers of a response.
struct HttpResponse {
    // 0 before a status line has come. Read from the status line's digits,
    // or with headersByLibcurl the status libcurl gives.
    unsigned status = 0;
    // The status line and header lines exactly as received, each with its
    // own line end, then the empty line.
    std::string rawHeaders;
    // The realm of a basic challenge in WWW-Authenticate, or "", read from
    // the raw header text.
    std::string AuthRealm() const;
    // With headersByLibcurl, once HttpGet has returned: the Location
    // header's value and the realm of the first challenge that names one,
    // as libcurl read the final answer's headers ("" for none).
    std::string location;
    std::string realm;
};

struct HttpRequest {
    ParsedUrl target;  // http or https
    // "Name: value" lines (ended by CR LF or LF), each sent unless the
    // request carries one of that name already.
    const char* headers = nullptr;
    // Sent with the request itself (basic scheme) when both are given.
    const std::string* user = nullptr;
    const std::string* password = nullptr;
};

// What becomes of a response's body.
struct HttpBody {
    // Takes one piece of the body: length bytes at piece, followed by a NUL.
    // It may rewrite the piece in place. Returns false to stop reading.
    using PieceHandler = bool (*)(void* context, char* piece, unsigned length);

    // Called once the status and every header are in (or the response ended
    // without them); true when the body is to be read, false to end the
    // transfer there.
    std::function<bool(const HttpResponse&)> keep;
    // Each piece is cut into lineBuffer (limit characters and a NUL): it
    // ends after a line feed, or after limit characters when no line feed
    // comes within them, or where the body ends.
    PieceHandler handler = nullptr;
    void* context = nullptr;
    char* lineBuffer = nullptr;
    unsigned limit = 0;
};

enum class HttpBodyEnd {
    kNotRead,  // keep said no: the transfer ended after the headers
    kRead,     // read to its end, every piece handed on
    kStopped,  // the handler asked to stop; the rest was not read
};

// Runs one GET from the connection to the end of the headers, and on to the
// end of the body when it is kept. Fills response as the headers come.
// Throws HttpError when the transfer fails or a time limit passes (the
// pieces handed on until then stay handed on), or when the session is
// cancelled or out of time before it starts.
HttpBodyEnd HttpGet(HttpSession& session, const HttpRequest& request, HttpResponse& response,
                    const HttpBody& body);
