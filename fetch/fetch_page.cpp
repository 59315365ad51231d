// SPDX-License-Identifier: MIT
#include "fetch/fetch_page.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "fetch/html_text.h"
#include "fetch/markup_filter.h"
#include "fetch/page_rules.h"
#include "fetch/redirect_location.h"
#include "fetch/tear_exception.h"
#include "fetch/watch_session.h"
#include "platform/ascii_case.h"
#include "platform/http_client.h"
#include "platform/secret_wipe.h"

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
        WipeSecret(user);
        WipeSecret(password);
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

// Connects, opens the GET request, adds the header block, sends it (with
// credentials typed earlier, when given) and gives the status.
unsigned SendGet(CWatchSession& session, const ParsedUrl& target, OpenHandles& open,
                 const TypedCredentials* credentials = nullptr) {
    open.connection =
        session.GetHttpConnection(target.server, target.port, target.service == UrlService::kHttps);
    open.request = open.connection->OpenRequest(target.object);
    open.request->AddRequestHeadersIfNew(kRequestHeaders);
    if (credentials != nullptr) {
        open.request->SetCredentials(credentials->user, credentials->password);
    }
    open.request->SendRequest();
    return open.request->StatusCode();
}

// A 401: asks for credentials once. On a yes the same request goes again
// carrying them, and whatever comes back is the status from then on. The
// time the prompt is open counts against none of the fetch's limits.
unsigned AnswerChallenge(const FetchOptions& options, CWatchSession& session,
                         const ParsedUrl& target, HttpRequest& request, TypedCredentials& typed) {
    const auto asked = std::chrono::steady_clock::now();
    const bool resend = options.prompt != nullptr &&
                        options.prompt->PromptCredentials(target.server, request.AuthRealm(),
                                                          typed.user, typed.password);
    session.ExcludeFromLimits(std::chrono::steady_clock::now() - asked);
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

// Where the filtered text of a body goes: the markup filter's lines, or,
// with the modern-web switch, the HTML parser.
struct BodyText {
    char* buffer;
    unsigned capacity;
    FilterState& state;
    unsigned& running;
    CHtmlText* html;  // null: the markup filter
};

// Filters one line of the body (or its first 1023 characters) and appends
// it; false as soon as the text and its NUL no longer fit. With the HTML
// parser the piece is parsed instead; false once the page is too large.
bool AppendFilteredLine(void* context, char* line, unsigned length) {
    BodyText& text = *static_cast<BodyText*>(context);
    if (text.html != nullptr) {
        return text.html->Feed(line, length);
    }
    const std::size_t n = FilterMarkupKeptLength(line, text.state);
    if (std::uint64_t{text.running} + n > std::uint64_t{text.capacity} - 1) {
        return false;
    }
    std::memcpy(text.buffer + text.running, line, n);
    text.running += static_cast<unsigned>(n);
    return true;
}

// Reads the body line by line, filters each line and appends it. Stops with
// 82 as soon as the text and its NUL no longer fit. With html the pieces go
// to the parser, whose text is written once the body has ended.
int ReadFilteredBody(HttpRequest& request, char* buffer, unsigned capacity, FilterState& state,
                     unsigned& running, CHtmlText* html) {
    char line[kLineBufferSize];
    BodyText text{buffer, capacity, state, running, html};
    return request.ReadPieces(line, kLineBufferSize - 1, &AppendFilteredLine, &text) ? kFetchOk
                                                                                     : kFetchNoRoom;
}

// With the modern-web switch on: the redirects that are followed, and how
// many of them in a row at most.
bool IsFollowedRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
constexpr int kMaxRedirects = 5;

// Credentials typed for one server go only to that server: the same host
// and port, or the same host moved from plain http on its default port to
// https on its default port.
bool MayCarryCredentials(const ParsedUrl& typedFor, const ParsedUrl& next) {
    if (!EqualsNoCase(typedFor.server, next.server)) {
        return false;
    }
    if (typedFor.service == next.service) {
        return typedFor.port == next.port;
    }
    return typedFor.service == UrlService::kHttp && typedFor.port == 80 &&
           next.service == UrlService::kHttps && next.port == 443;
}

// Where the redirect of the current request points, resolved against the
// current URL; a fetch that cannot follow it ends here with 2.
ParsedUrl NextLocation(const ParsedUrl& current, const HttpRequest& request) {
    std::string location;
    if (!FindLocationHeader(request.RawHeaders(), location)) {
        WriteDiagnosticLine("Error: Site redirects with no new location");
        ThrowTearException(kFetchFailed);
    }
    std::string resolved;
    ParsedUrl next;
    if (!ResolveUrl(ComposeUrl(current), location, resolved) || !ParseUrl(resolved.c_str(), next)) {
        WriteDiagnosticLine("Error: the redirected URL could not be parsed.");
        ThrowTearException(kFetchFailed);
    }
    if (next.service == UrlService::kOther) {
        WriteDiagnosticLine("Error: the redirected URL does not reference a HTTP resource.");
        ThrowTearException(kFetchFailed);
    }
    if (current.service == UrlService::kHttps && next.service == UrlService::kHttp) {
        WriteDiagnosticLine("Error: the redirected URL leaves https for plain http.");
        ThrowTearException(kFetchFailed);
    }
    return next;
}

// The requests of a fetch with the modern-web switch on: up to five
// redirects, the first 401 answered through the prompt, and an error answer
// taken as a failure. Gives the status of the response whose body is read.
unsigned RunModernRequests(const FetchOptions& options, CWatchSession& session, ParsedUrl& target,
                           OpenHandles& open) {
    TypedCredentials typed;
    ParsedUrl typedFor;
    bool prompted = false;
    unsigned status = SendGet(session, target, open);
    for (int redirects = 0;;) {
        if (status == 401 && !prompted) {
            prompted = true;
            typedFor = target;
            status = AnswerChallenge(options, session, target, *open.request, typed);
            continue;
        }
        if (!IsFollowedRedirect(status)) {
            break;
        }
        if (redirects == kMaxRedirects) {
            WriteDiagnosticLine("Error: Site redirects more than " + std::to_string(kMaxRedirects) +
                                " times");
            ThrowTearException(kFetchFailed);
        }
        ++redirects;
        const ParsedUrl next = NextLocation(target, *open.request);
        // Each redirect gets a connection of its own.
        open.Release();
        target = next;
        const bool carry = prompted && MayCarryCredentials(typedFor, target);
        status = SendGet(session, target, open, carry ? &typed : nullptr);
    }
    if (status >= 400) {
        WriteDiagnosticLine("Error: Got status code " + std::to_string(status));
        ThrowTearException(kFetchFailed);
    }
    return status;
}

int RunFetch(const char* url, char* buffer, unsigned capacity, int* length,
             const FetchOptions& options, CWatchSession& session, OpenHandles& open,
             FilterState& state) {
    ParsedUrl target;
    unsigned status = 0;
    CCompiledPageRules rules;
    if (options.modernWeb) {
        if (!ParseUrl(url, target) || target.service == UrlService::kOther) {
            WriteDiagnosticLine("Error: can only use URLs beginning with http:// or https://");
            ThrowTearException(kFetchBadUrl);
        }
        // A rule that cannot be used fails the fetch before any request.
        std::string ruleError;
        if (options.rules != nullptr && !rules.Compile(*options.rules, ruleError)) {
            WriteDiagnosticLine(ruleError);
            ThrowTearException(kFetchFailed);
        }
        status = RunModernRequests(options, session, target, open);
    } else {
        if (!ParseUrl(url, target) || target.service != UrlService::kHttp) {
            WriteDiagnosticLine("Error: can only use URLs beginning with http://");
            ThrowTearException(kFetchBadUrl);
        }
        status = SendGet(session, target, open);
        if (status == 401) {
            TypedCredentials typed;
            status = AnswerChallenge(options, session, target, *open.request, typed);
        }
        if (status == 301 || status == 302 || status == 303) {
            status = FollowRedirect(session, target, open);
        }
    }
    WriteDiagnosticLine("Status Code is " + std::to_string(status));

    unsigned running = 0;
    if (options.modernWeb) {
        CHtmlText html(ContentTypeCharset(open.request->RawHeaders()));
        if (ReadFilteredBody(*open.request, buffer, capacity, state, running, &html) != kFetchOk) {
            if (html.TooLarge()) {
                WriteDiagnosticLine("Error: the page is larger than " +
                                    std::to_string(CHtmlText::kMaxMarkupBytes >> 20) + " MB");
                return kFetchFailed;
            }
            return kFetchNoRoom;
        }
        std::string error;
        const int result = html.Finish(rules, buffer, capacity, running, error);
        if (result != kFetchOk) {
            if (!error.empty()) {
                WriteDiagnosticLine(error);
            }
            return result;
        }
    } else if (ReadFilteredBody(*open.request, buffer, capacity, state, running, nullptr) !=
               kFetchOk) {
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
    return result;
}
