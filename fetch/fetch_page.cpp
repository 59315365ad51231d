// SPDX-License-Identifier: MIT
#include "fetch/fetch_page.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fetch/markup_filter.h"
#include "fetch/redirect_location.h"
#include "fetch/tear_exception.h"
#include "fetch/watch_session.h"
#include "platform/http_client.h"

namespace {

// Added to every request, each header only where the request lacks it. The
// request carries no User-Agent of its own before this block, so the
// User-Agent the server sees is "MFC_Tear_Sample"; the session's agent name
// is never sent.
constexpr char kRequestHeaders[] = "Accept: text/*\r\nUser-Agent: MFC_Tear_Sample\r\n";

// The line buffer: one line of the body, or its first 1023 characters.
constexpr unsigned kLineBufferSize = 1024;

// Where the running fetch on this thread sends its diagnostics; null for
// the standard error stream.
thread_local IFetchDiagnostics* t_diagnostics = nullptr;

// Writes text to the diagnostics sink, or to the standard error stream in
// one piece and flushed, so that lines of fetches on two threads never mix.
void WriteDiagnosticText(const std::string& text) {
    if (t_diagnostics != nullptr) {
        t_diagnostics->WriteDiagnostic(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Points this thread's diagnostics at a fetch's sink for the fetch's life.
class DiagnosticsScope {
public:
    explicit DiagnosticsScope(IFetchDiagnostics* sink) : m_previous(t_diagnostics) {
        t_diagnostics = sink;
    }
    ~DiagnosticsScope() { t_diagnostics = m_previous; }
    DiagnosticsScope(const DiagnosticsScope&) = delete;
    DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

private:
    IFetchDiagnostics* m_previous;
};

void WriteDiagnosticLine(const std::string& line) {
    WriteDiagnosticText(line + "\n");
}

// A name and password typed at the prompt, wiped when they go out of scope.
struct TypedCredentials {
    std::string user;
    std::string password;
    ~TypedCredentials() {
        for (std::string* secret : {&user, &password}) {
            volatile char* bytes = secret->data();
            for (std::size_t i = 0; i < secret->size(); ++i) {
                bytes[i] = '\0';
            }
        }
    }
};

// The connection and request open at a given moment. Released on every
// exit, the request before its connection.
struct OpenHandles {
    std::unique_ptr<HttpConnection> connection;
    std::unique_ptr<HttpRequest> request;

    void Release() {
        if (request != nullptr) {
            request->Close();
            request.reset();
        }
        if (connection != nullptr) {
            connection->Close();
            connection.reset();
        }
    }
    ~OpenHandles() { Release(); }
};

// Connects, opens the GET request, adds the header block, sends it and
// gives the status.
unsigned SendGet(CWatchSession& session, const ParsedUrl& target, OpenHandles& open) {
    open.connection = session.GetHttpConnection(target.server, target.port);
    open.request = open.connection->OpenRequest(target.object);
    open.request->AddRequestHeadersIfNew(kRequestHeaders);
    open.request->SendRequest();
    return open.request->StatusCode();
}

// A 401: asks for credentials once. On a yes the same request goes again
// carrying them, and whatever comes back is the status from then on.
unsigned AnswerChallenge(const FetchOptions& options, const ParsedUrl& target,
                         HttpRequest& request) {
    TypedCredentials typed;
    const bool resend = options.prompt != nullptr &&
                        options.prompt->PromptCredentials(target.server, request.AuthRealm(),
                                                          typed.user, typed.password);
    if (!resend) {
        WriteDiagnosticText("Access denied: Invalid password\n");
        ThrowTearException(kFetchBadUrl);
    }
    request.SetCredentials(typed.user, typed.password);
    request.SendRequest();
    return request.StatusCode();
}

// Follows a 301, 302 or 303 once; the redirected request must answer 200.
unsigned FollowRedirect(CWatchSession& session, ParsedUrl& target, OpenHandles& open) {
    std::string location;
    if (!FindRedirectLocation(open.request->RawHeaders().c_str(), location)) {
        WriteDiagnosticLine("Error: Site redirects with no new location");
        ThrowTearException(kFetchFailed);
    }
    // The first request and its connection are done with; a redirect gets
    // a connection of its own even to the same server.
    open.Release();
    if (!ParseUrl(location.c_str(), target)) {
        WriteDiagnosticLine("Error: the redirected URL could not be parsed.");
        ThrowTearException(kFetchFailed);
    }
    if (target.service != UrlService::kHttp) {
        WriteDiagnosticLine("Error: the redirected URL does not reference a HTTP resource.");
        ThrowTearException(kFetchFailed);
    }
    const unsigned status = SendGet(session, target, open);
    if (status != 200) {
        WriteDiagnosticLine("Error: Got status code " + std::to_string(status));
        ThrowTearException(kFetchFailed);
    }
    return status;
}

// Reads the body line by line, filters each line and appends it. Stops with
// 82 as soon as the text and its NUL no longer fit.
int ReadFilteredBody(HttpRequest& request, char* buffer, unsigned capacity, FilterState& state,
                     unsigned& running) {
    char line[kLineBufferSize];
    while (request.ReadString(line, kLineBufferSize - 1)) {
        FilterMarkup(line, state);
        const std::size_t n = std::strlen(line);
        if (std::uint64_t{running} + n > std::uint64_t{capacity} - 1) {
            return kFetchNoRoom;
        }
        std::memcpy(buffer + running, line, n);
        running += static_cast<unsigned>(n);
    }
    return kFetchOk;
}

int RunFetch(const char* url, char* buffer, unsigned capacity, int* length,
             const FetchOptions& options, CWatchSession& session, OpenHandles& open,
             FilterState& state) {
    ParsedUrl target;
    if (!ParseUrl(url, target) || target.service != UrlService::kHttp) {
        WriteDiagnosticLine("Error: can only use URLs beginning with http://");
        ThrowTearException(kFetchBadUrl);
    }
    unsigned status = SendGet(session, target, open);
    if (status == 401) {
        status = AnswerChallenge(options, target, *open.request);
    }
    if (status == 301 || status == 302 || status == 303) {
        status = FollowRedirect(session, target, open);
    }
    WriteDiagnosticLine("Status Code is " + std::to_string(status));

    unsigned running = 0;
    if (ReadFilteredBody(*open.request, buffer, capacity, state, running) != kFetchOk) {
        return kFetchNoRoom;
    }
    buffer[running] = '\0';
    if (length != nullptr) {
        *length = static_cast<int>(running);
    }
    return kFetchOk;
}

}  // namespace

int FetchPage(const char* url, char* buffer, unsigned capacity, int* length,
              const FetchOptions& options) {
    FilterState state{};
    // Without a URL, or without room even for the terminating NUL, there is
    // nothing to fetch into.
    if (url == nullptr || buffer == nullptr || capacity == 0) {
        return kFetchNoRoom;
    }
    const DiagnosticsScope diagnostics(options.diagnostics);
    CWatchSession session(options);
    int result = kFetchFailed;
    {
        OpenHandles open;
        try {
            result = RunFetch(url, buffer, capacity, length, options, session, open, state);
        } catch (const CTearException& tear) {
            result = tear.m_nCode;  // its message is written already
        } catch (const HttpError& error) {
            char description[1024];
            error.GetErrorMessage(description, sizeof description);
            WriteDiagnosticLine("Error: (" + std::to_string(error.m_dwError) + ") " + description);
            result = kFetchFailed;
        }
        open.Release();
    }
    session.Close();
    return result;
}
