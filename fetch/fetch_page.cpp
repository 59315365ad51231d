// SPDX-License-Identifier: MIT
#include "fetch/fetch_page.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fetch/body_lines.h"
#include "fetch/markup_filter.h"
#include "fetch/page_rules.h"
#include "fetch/page_text_library.h"
#include "fetch/redirect_location.h"
#include "fetch/tear_exception.h"
#include "fetch/watch_session.h"
#include "http/content_type.h"
#include "http/http_get.h"
#include "platform/ascii_case.h"
#include "platform/secret_wipe.h"

namespace {

// Added to every request, each header only where the request lacks it. The
// request carries no User-Agent of its own before this block, so the
// User-Agent the server sees is "MFC_Tear_Sample"; the session's agent name
// is never sent.
constexpr char kRequestHeaders[] = "Accept: text/*\r\nUser-Agent: MFC_Tear_Sample\r\n";

// The line buffer: one line of the body, or its first 1023 characters.
constexpr unsigned kLineBufferSize = 1024;
// A decoded body's lines are cut as the body's own.
static_assert(CBodyLines::kLineLimit == kLineBufferSize - 1);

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

// Where the filtered text of a body goes, what takes each piece of it, and
// the filter that appends each line to it (below).
struct BodyText;
bool TakeBodyPiece(void* context, char* piece, unsigned length);
bool AppendFilteredLine(void* context, char* line, unsigned length);
// The body of this answer is the one kept: with the modern-web switch, a
// parser reads it in the charset its Content-Type names.
void StartBodyText(BodyText& text, const HttpResponse& response);

// The requests of one fetch, and where the body of the answer it keeps goes.
struct FetchRun {
    const FetchOptions& options;
    CWatchSession& session;
    BodyText& text;
    char line[kLineBufferSize];
    HttpResponse response;  // the status and headers of the last answer
    HttpBodyEnd bodyEnd = HttpBodyEnd::kNotRead;
};

// Whether the fetch keeps an answer of this status, given what it has done so far.
using KeepsAnswer = std::function<bool(unsigned status)>;

// Sends the GET request with the header block (and credentials typed
// earlier, when given) on a transfer of its own and gives the status. The
// answer the fetch keeps has its status written and its body read, line by
// line, into the text; any other answer's transfer ends with its headers.
unsigned SendGet(FetchRun& run, const ParsedUrl& target, const KeepsAnswer& keeps,
                 const TypedCredentials* credentials = nullptr) {
    HttpRequest request;
    request.target = target;
    request.headers = kRequestHeaders;
    if (credentials != nullptr) {
        request.user = &credentials->user;
        request.password = &credentials->password;
    }
    HttpBody body;
    body.keep = [&](const HttpResponse& response) {
        if (!keeps(response.status)) {
            return false;
        }
        WriteDiagnosticLine("Status Code is " + std::to_string(response.status));
        StartBodyText(run.text, response);
        return true;
    };
    body.handler = &TakeBodyPiece;
    body.context = &run.text;
    body.lineBuffer = run.line;
    body.limit = kLineBufferSize - 1;
    run.bodyEnd = HttpGet(run.session, request, run.response, body);
    return run.response.status;
}

// A 401: asks for credentials once. On a yes the same request goes again
// carrying them, and whatever comes back is the status from then on. The
// time the prompt is open counts against none of the fetch's limits.
unsigned AnswerChallenge(FetchRun& run, const ParsedUrl& target, TypedCredentials& typed,
                         const KeepsAnswer& keeps) {
    const auto asked = std::chrono::steady_clock::now();
    const bool resend =
        run.options.prompt != nullptr &&
        run.options.prompt->PromptCredentials(
            target.server, run.options.modernWeb ? run.response.realm : run.response.AuthRealm(),
            typed.user, typed.password);
    run.session.ExcludeFromLimits(std::chrono::steady_clock::now() - asked);
    if (!resend) {
        WriteDiagnosticText("Access denied: Invalid password\n");
        ThrowTearException(kFetchBadUrl);
    }
    return SendGet(run, target, keeps, &typed);
}

// With the switch off: the redirects that are followed, once.
bool IsPlainRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303;
}

// Follows a 301, 302 or 303 once; the redirected request must answer 200.
unsigned FollowRedirect(FetchRun& run, ParsedUrl& target) {
    std::string location;
    if (!FindRedirectLocation(run.response.rawHeaders.c_str(), location)) {
        WriteDiagnosticLine("Error: Site redirects with no new location");
        ThrowTearException(kFetchFailed);
    }
    if (!ParseUrl(location.c_str(), target)) {
        WriteDiagnosticLine("Error: the redirected URL could not be parsed.");
        ThrowTearException(kFetchFailed);
    }
    if (target.service != UrlService::kHttp) {
        WriteDiagnosticLine("Error: the redirected URL does not reference a HTTP resource.");
        ThrowTearException(kFetchFailed);
    }
    const unsigned status = SendGet(run, target, [](unsigned s) { return s == 200; });
    if (status != 200) {
        WriteDiagnosticLine("Error: Got status code " + std::to_string(status));
        ThrowTearException(kFetchFailed);
    }
    return status;
}

// Where the filtered text of a body goes: the markup filter's lines (of a
// UTF-16 body, decoded first), or, with the modern-web switch, the HTML
// parser, whose text is written once the body has ended.
struct BodyText {
    char* buffer;
    unsigned capacity;
    FilterState& state;
    unsigned& running;
    bool modernWeb;
    // Modern web only: the page-text library, the entry's rules compiled by
    // it, and the kept answer's parser.
    const PageTextFunctions* pageText = nullptr;
    std::unique_ptr<CCompiledPageRules, void (*)(CCompiledPageRules*)> rules{nullptr, nullptr};
    std::unique_ptr<CHtmlText, void (*)(CHtmlText*)> html{nullptr, nullptr};

    void StartHtml(const std::string& charset) {
        html.reset();
        html = {pageText->startText(charset, *rules, buffer, capacity), pageText->freeText};
    }
    CBodyLines lines{&AppendFilteredLine, this};  // the markup filter's, switch off only
};

void StartBodyText(BodyText& text, const HttpResponse& response) {
    if (text.modernWeb) {
        text.StartHtml(ContentTypeCharset(response.rawHeaders));
    } else {
        text.lines.Restart();
    }
}

// One piece of the body: parsed by the HTML parser, false once the page is
// too large; or handed to the markup filter's lines.
bool TakeBodyPiece(void* context, char* piece, unsigned length) {
    BodyText& text = *static_cast<BodyText*>(context);
    if (text.html) {
        return text.pageText->feed(*text.html, piece, length);
    }
    return text.lines.Feed(piece, length);
}

// Filters one line of the body (or its first 1023 characters) and appends
// it; false as soon as the text and its NUL no longer fit. The filter reads
// the line up to its first NUL.
bool AppendFilteredLine(void* context, char* line, unsigned /*length*/) {
    BodyText& text = *static_cast<BodyText*>(context);
    const std::size_t n = FilterMarkupKeptLength(line, text.state);
    if (std::uint64_t{text.running} + n > std::uint64_t{text.capacity} - 1) {
        return false;
    }
    std::memcpy(text.buffer + text.running, line, n);
    text.running += static_cast<unsigned>(n);
    return true;
}

// The requests of a fetch with the switch off: the first 401 answered
// through the prompt, then one redirect followed.
void RunPlainRequests(FetchRun& run, ParsedUrl& target) {
    unsigned status =
        SendGet(run, target, [](unsigned s) { return s != 401 && !IsPlainRedirect(s); });
    if (status == 401) {
        TypedCredentials typed;
        status =
            AnswerChallenge(run, target, typed, [](unsigned s) { return !IsPlainRedirect(s); });
    }
    if (IsPlainRedirect(status)) {
        FollowRedirect(run, target);
    }
}

// With the modern-web switch on: the redirects that are followed, and how
// many of them in a row at most.
bool IsFollowedRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
constexpr int kMaxRedirects = 5;

// Where the redirect of the current request points, resolved against the
// current URL; a fetch that cannot follow it ends here with 2.
ParsedUrl NextLocation(const ParsedUrl& current, const HttpResponse& response) {
    const std::string& location = response.location;
    if (location.empty()) {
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
// taken as a failure.
void RunModernRequests(FetchRun& run, ParsedUrl& target) {
    TypedCredentials typed;
    ParsedUrl typedFor;
    bool prompted = false;
    const KeepsAnswer keeps = [&](unsigned s) {
        return !(s == 401 && !prompted) && !IsFollowedRedirect(s) && s < 400;
    };
    unsigned status = SendGet(run, target, keeps);
    for (int redirects = 0;;) {
        if (status == 401 && !prompted) {
            prompted = true;
            typedFor = target;
            status = AnswerChallenge(run, target, typed, keeps);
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
        target = NextLocation(target, run.response);
        const bool carry = prompted && MayCarryCredentials(typedFor, target);
        status = SendGet(run, target, keeps, carry ? &typed : nullptr);
    }
    if (status >= 400) {
        WriteDiagnosticLine("Error: Got status code " + std::to_string(status));
        ThrowTearException(kFetchFailed);
    }
}

int RunFetch(const char* url, char* buffer, unsigned capacity, int* length,
             const FetchOptions& options, CWatchSession& session, FilterState& state) {
    ParsedUrl target;
    unsigned running = 0;
    BodyText text{buffer, capacity, state, running, options.modernWeb};
    FetchRun run{options, session, text, {}, {}};
    if (options.modernWeb) {
        if (!ParseUrl(url, target) || target.service == UrlService::kOther) {
            WriteDiagnosticLine("Error: can only use URLs beginning with http:// or https://");
            ThrowTearException(kFetchBadUrl);
        }
        std::string reason;
        text.pageText = PageTextLibrary(reason);
        if (text.pageText == nullptr) {
            WriteDiagnosticLine(PageTextLibraryProblem(reason));
            ThrowTearException(kFetchFailed);
        }
        // A rule that cannot be used fails the fetch before any request.
        std::string ruleError;
        text.rules = {
            text.pageText->compileRules(options.rules != nullptr ? *options.rules : PageRules{},
                                        options.ruleNaming, ruleError),
            text.pageText->freeRules};
        if (text.rules == nullptr) {
            WriteDiagnosticLine(ruleError);
            ThrowTearException(kFetchFailed);
        }
        RunModernRequests(run, target);
    } else {
        if (!ParseUrl(url, target) || target.service != UrlService::kHttp) {
            WriteDiagnosticLine("Error: can only use URLs beginning with http://");
            ThrowTearException(kFetchBadUrl);
        }
        RunPlainRequests(run, target);
    }
    // The text stops with 82 as soon as it and its NUL no longer fit.
    if (run.bodyEnd != HttpBodyEnd::kRead) {
        if (text.html) {
            if (const std::string refusal = text.pageText->refusal(*text.html); !refusal.empty()) {
                WriteDiagnosticLine(refusal);
                return kFetchFailed;
            }
        }
        return kFetchNoRoom;
    }
    // What the markup filter's lines still hold of a decoded body counts
    // against the same room.
    if (!options.modernWeb && !text.lines.Finish()) {
        return kFetchNoRoom;
    }
    if (options.modernWeb) {
        if (!text.html) {
            text.StartHtml("");
        }
        std::string error;
        const int result = text.pageText->finish(*text.html, running, error);
        if (options.matches != nullptr) {
            *options.matches = text.pageText->matches(*text.rules);
        }
        if (result != kFetchOk) {
            if (!error.empty()) {
                WriteDiagnosticLine(error);
            }
            return result;
        }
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
    try {
        result = RunFetch(url, buffer, capacity, length, options, session, state);
    } catch (const CTearException& tear) {
        result = tear.m_nCode;  // its message is written already
    } catch (const HttpError& error) {
        char description[1024];
        error.GetErrorMessage(description, sizeof description);
        WriteDiagnosticLine("Error: (" + std::to_string(error.m_dwError) + ") " + description);
        result = kFetchFailed;
    }
    return result;
}
