// SPDX-License-Identifier: MIT
#include "render/page_renderer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "fetch/page_rules.h"
#include "fetch/page_text_library.h"
#include "http/url.h"
#include "platform/ascii_case.h"
#include "platform/secret_wipe.h"
#include "render/browser_lookup.h"
#include "render/browser_process.h"

using json = nlohmann::json;
using Clock = CBrowserProcess::Clock;

namespace {

constexpr int kMaxRedirects = 5;  // as the fetcher follows
// Marks what the browser does not render, then takes the markup; run in a
// world of its own, so that nothing the page's scripts changed in theirs
// (getComputedStyle, setAttribute, outerHTML) takes part.
constexpr const char* kReadScript = R"JS((limit) => {
  const root = document.documentElement;
  if (!root) return {markup: ""};
  if (document.body) {
    for (const e of [document.body, ...document.body.querySelectorAll("*")]) {
      const s = getComputedStyle(e);
      if (s.display === "none" || s.visibility === "hidden" || s.visibility === "collapse")
        e.setAttribute("hidden", "");
    }
  }
  const markup = root.outerHTML;
  return markup.length > limit ? {tooLarge: true} : {markup};
})JS";

// A page that cannot be read: the result, the line that says why, and
// whether the browser itself is no longer of use.
struct RenderFailure {
    // The fetch result that RenderPage hands back to its caller when this failure reaches it.
    int code;
    std::string line;
    // True makes RenderPage kill the process group at once; false lets the browser live on for the
    // next page, with just the failed page's context disposed.
    bool browserBroken = false;
};

// Throws, so the helpers deep inside Render need no result to pass up; RenderPage catches it,
// cleans up and prints the line. An empty line prints nothing, which is how a cancel ends
// silently. Being noreturn, it also lets the switch in pump list its failing cases without a
// break.
[[noreturn]] void Fail(int code, std::string line, bool broken = false) {
    throw RenderFailure{code, std::move(line), broken};
}

// Changes ASCII letters and leaves other bytes alone, whatever the locale, so UTF-8 bytes in an
// address stay intact.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string SchemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    std::string scheme = url.substr(0, colon == std::string::npos ? 0 : colon);
    for (char& c : scheme) {
        c = Lower(c);
    }
    return scheme;
}

// Expects lower case, as SchemeOf gives it; "HTTP" passed straight in would be turned down.
bool IsWebScheme(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

std::string OriginOf(const ParsedUrl& url) {
    const bool https = url.service == UrlService::kHttps;
    std::string host =
        url.server.find(':') != std::string::npos ? "[" + url.server + "]" : url.server;
    std::string origin = (https ? "https://" : "http://") + host;
    if (url.port != (https ? 443 : 80)) {
        origin += ":" + std::to_string(url.port);
    }
    for (char& c : origin) {
        c = Lower(c);
    }
    return origin;
}

// The user and password in an address, decoded; false when it has none.
bool AddressCredentials(const char* url, std::string& user, std::string& password) {
    CURLU* handle = curl_url();
    if (handle == nullptr) {
        return false;
    }
    bool found = false;
    // An address that libcurl cannot parse counts as one without credentials; user and password
    // then stay as the caller set them.
    if (curl_url_set(handle, CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* part = nullptr;
        // The password is looked for after a user has been found, so "user@host" returns true with
        // password untouched. Each part that curl_url_get hands out is our own copy and has to go
        // back through curl_free.
        if (curl_url_get(handle, CURLUPART_USER, &part, CURLU_URLDECODE) == CURLUE_OK) {
            user = part;
            found = true;
            curl_free(part);
            part = nullptr;
            if (curl_url_get(handle, CURLUPART_PASSWORD, &part, CURLU_URLDECODE) == CURLUE_OK) {
                password = part;
                curl_free(part);
            }
        }
    }
    curl_url_cleanup(handle);
    return found;
}

// Sends one line to the caller's diagnostics when there are some, otherwise to stderr, flushed at
// once. The newline is added here, so callers pass the line without one.
void WriteLine(const FetchOptions& options, const std::string& line) {
    if (options.diagnostics != nullptr) {
        options.diagnostics->WriteDiagnostic(line + "\n");
        return;
    }
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Why a page that moves to an address of another scheme is not read. The
// scheme alone is named: the address may be long, or hold a secret.
std::string LeavesTheWeb(const std::string& scheme) {
    // At most 20 characters are shown and those that are not letters become '?', so page-made text
    // cannot put control characters in the line: "view-source" is shown as "view?source: address".
    // An empty scheme gives "goes to an address without a scheme".
    std::string shown;
    for (const char c : scheme.substr(0, 20)) {
        shown += IsAsciiLetter(static_cast<unsigned char>(c)) ? c : '?';
    }
    return "Error: the page goes to a" + std::string(shown.empty() ? "n" : "") + " " +
           (shown.empty() ? std::string("address without a scheme") : shown + ": address") +
           "; only http:// and https:// pages are read";
}

// Rounds up, so that a bound below one second is not reported as 0 s: 1500 ms gives 2, 1000 ms
// gives 1, 1 ms gives 1.
long Seconds(long ms) {
    return (ms + 999) / 1000;
}

}  // namespace

// What one page's reading knows, as the browser's events tell it.
struct CPageRenderer::Page {
    // Held by reference, so the options have to outlive the Page; RenderPage keeps both within one
    // call.
    const FetchOptions& options;
    ParsedUrl address;
    std::string origin;
    std::string user;
    std::string password;
    bool haveCredentials = false;
    // Set before the prompt is shown, so the user is asked at most once per page, whatever the
    // prompt returned.
    bool prompted = false;
    // Set once credentials were given. A further challenge then means they were not accepted, and
    // it is cancelled instead of being answered with the same ones again.
    bool authAnswered = false;

    // Not empty means that there is a context to dispose of: RenderPage's clean-up goes by it, and
    // Render clears it after its own disposal.
    std::string contextId;
    std::string targetId;  // also the id of its main frame
    // Empty until the tab is attached; until then handleEvent takes no event as this page's.
    std::string sessionId;
    // Replies by command id, put here by pump and taken out by call. Those to commands that were
    // sent without waiting stay until the Page goes.
    std::map<int, json> replies;
    std::optional<RenderFailure> failure;  // set by an event

    int documents = 0;  // main-frame documents requested: the first, then redirects
    std::string lastDocumentScheme;
    int status = 0;  // of the main frame's last document
    // The main frame has loaded; set back to false when it moves to another document, so that the
    // new one is waited for as well.
    bool loaded = false;
    // A move to another document is under way or due soon. While it is true, the settle loop does
    // not take a quiet network for a finished page.
    bool navigating = false;
    bool navigateSent = false;
    // Mirrors the settle loop's deadline for handleEvent. Until the loop first sets it, it is the
    // far future, so a scheduled move with any ordinary delay counts as coming in time.
    Clock::time_point settleDeadline = Clock::time_point::max();
    // A set and not a count: a redirected request is announced again under the same id, and a
    // count would then not come back to zero.
    std::set<std::string> inFlight;
    Clock::time_point lastNetworkChange = Clock::now();
    Clock::duration prompting{};  // time spent at the credentials prompt

    explicit Page(const FetchOptions& o) : options(o) {}
    ~Page() {
        // In the destructor, so the credentials are wiped on each way out of RenderPage, a thrown
        // failure included.
        WipeSecret(user);
        WipeSecret(password);
    }
};

CPageRenderer::CPageRenderer(RenderBounds bounds) : m_bounds(bounds) {}

CPageRenderer::~CPageRenderer() {
    End();
}

// The gentle end, for a browser still in order. Calling it again, or with no browser, does
// nothing; the next page starts a new browser.
void CPageRenderer::End() {
    if (m_browser != nullptr) {
        m_browser->End(true);
        m_browser.reset();
    }
}

pid_t CPageRenderer::BrowserGroup() const {
    return m_browser != nullptr ? m_browser->Group() : -1;
}

// Checks the arguments, runs Render and turns each RenderFailure into a result code and a line.
// The inner try turns JSON type errors into a RenderFailure, so that one handler does all the
// clean-up. On failure *length is not written.
int CPageRenderer::RenderPage(const char* url, char* buffer, unsigned capacity, int* length,
                              const FetchOptions& options) {
    if (url == nullptr || buffer == nullptr || capacity == 0) {
        return kFetchNoRoom;
    }
    Page page(options);
    if (!ParseUrl(url, page.address) || page.address.service == UrlService::kOther) {
        WriteLine(options, "Error: can only use URLs beginning with http:// or https://");
        return kFetchBadUrl;
    }
    page.origin = OriginOf(page.address);
    // Credentials in the address are kept apart here and given out in answer to a challenge from
    // the page's own origin; without them the prompt may be asked.
    page.haveCredentials = AddressCredentials(url, page.user, page.password);
    try {
        try {
            return Render(page, buffer, capacity, length);
        } catch (const json::exception& error) {
            // A message of the right shape with values of the wrong types.
            Fail(kFetchFailed,
                 std::string("Error: the browser wrote something that is not DevTools protocol (") +
                     error.what() + ")",
                 true);
        }
    } catch (const RenderFailure& failure) {
        // Read again here, since a cancel may arrive while another failure is already on its way;
        // it too should end the browser without a wait.
        const bool cancelled = options.cancel != nullptr && options.cancel->load();
        if (cancelled || failure.browserBroken) {
            // Nothing is to be had from it any more: the group is killed at once.
            if (m_browser != nullptr) {
                m_browser->End(false);
                m_browser.reset();
            }
        } else if (m_browser != nullptr && !page.contextId.empty()) {
            // The page's context goes with all it opened; a browser that
            // cannot even do that is ended.
            try {
                // The counter is the one Render uses, so this id differs from that of each command
                // sent before, and a late reply to one of those cannot pass for this one.
                m_nextId++;
                json command = {{"id", m_nextId},
                                {"method", "Target.disposeBrowserContext"},
                                {"params", {{"browserContextId", page.contextId}}}};
                // One deadline covers the write and all the reads below, so a browser that keeps
                // sending events cannot stretch the clean-up past about 3 s.
                const auto deadline = Clock::now() + std::chrono::seconds(3);
                bool disposed = m_browser->Send(command.dump(), deadline);
                while (disposed) {
                    std::string message;
                    if (m_browser->Read(message, deadline, options.cancel, 64u << 20) !=
                        CBrowserProcess::ReadResult::kMessage) {
                        disposed = false;
                        break;
                    }
                    // Parsed without exceptions: text that is not JSON gives a value that is no
                    // object and is skipped. Events and older replies are dropped, as the page
                    // they belong to is finished.
                    const json reply = json::parse(message, nullptr, false);
                    if (reply.is_object() && reply.value("id", -1) == m_nextId) {
                        break;
                    }
                }
                // A context left open could go on running the page's scripts beside the next page,
                // so the whole browser goes instead.
                if (!disposed) {
                    End();
                }
            } catch (const std::exception&) {
                End();
            }
        }
        if (!failure.line.empty()) {
            WriteLine(options, failure.line);
        }
        return failure.code;
    }
}

int CPageRenderer::Render(Page& page, char* buffer, unsigned capacity, int* length) {
    const FetchOptions& options = page.options;
    const std::size_t maxMessage = std::size_t{capacity} * 6 + (1u << 20);

    // The rules first: one that cannot be used fails before the browser starts.
    std::string reason;
    const PageTextFunctions* pageText = PageTextLibrary(reason);
    if (pageText == nullptr) {
        Fail(kFetchFailed, PageTextLibraryProblem(reason));
    }
    std::string ruleError;
    // The rules are freed by the library that compiled them, on every way out of Render, thrown
    // failures included.
    const std::unique_ptr<CCompiledPageRules, void (*)(CCompiledPageRules*)> rules(
        pageText->compileRules(options.rules != nullptr ? *options.rules : PageRules{},
                               options.ruleNaming, ruleError),
        pageText->freeRules);
    if (rules == nullptr) {
        Fail(kFetchFailed, ruleError);
    }

    // Stays empty when the browser of an earlier page is used again; the set-up below goes by that
    // to tell a new browser from a running one.
    std::string executable;
    if (m_browser == nullptr || !m_browser->Running()) {
        std::string error;
        if (!FindBrowser(executable, error)) {
            Fail(kFetchFailed, error);
        }
        m_browser = std::make_unique<CBrowserProcess>();
        // A browser that did not start is dropped, so that the next page tries afresh.
        if (!m_browser->Start(executable, error)) {
            m_browser.reset();
            Fail(kFetchFailed, error);
        }
    }

    // One message from the browser: a reply is kept by its id, an event
    // handled at once.
    std::function<void(const json&)> handleEvent;
    // Reads and handles one message. True means one was handled, false that the deadline came
    // first; everything else throws. It is the one place in Render that reads the pipe, so call
    // and the settle loop both keep events flowing while they wait.
    const auto pump = [&](Clock::time_point deadline) {
        std::string message;
        switch (m_browser->Read(message, deadline, options.cancel, maxMessage)) {
            case CBrowserProcess::ReadResult::kMessage:
                break;
            case CBrowserProcess::ReadResult::kTimeout:
                return false;
            case CBrowserProcess::ReadResult::kCancelled:
                Fail(kFetchFailed, "", true);
            case CBrowserProcess::ReadResult::kEnded:
                Fail(kFetchFailed, "Error: the browser ended while reading the page", true);
            case CBrowserProcess::ReadResult::kTooLong:
                Fail(kFetchFailed, "Error: the browser sent a message too long to be read", true);
        }
        json value = json::parse(message, nullptr, false);
        if (!value.is_object()) {
            Fail(kFetchFailed, "Error: the browser wrote something that is not DevTools protocol",
                 true);
        }
        if (value.contains("id")) {
            if (!value["id"].is_number_integer()) {
                Fail(kFetchFailed,
                     "Error: the browser wrote something that is not DevTools protocol", true);
            }
            // The id is taken out before value is moved into the map.
            const int id = value["id"].get<int>();
            page.replies[id] = std::move(value);
        } else if (value.contains("method") && value["method"].is_string()) {
            handleEvent(value);
        }
        // Looked at after the handler has returned, so that an event that fails the page can still
        // answer the browser first, as a refused request does.
        if (page.failure) {
            throw *page.failure;
        }
        return true;
    };
    // Writes a command and returns its id without waiting for the reply. Commands for the tab
    // carry the session id; those for the browser as a whole go without.
    const auto send = [&](const std::string& method, json params, bool inSession) {
        const int id = ++m_nextId;
        json command = {{"id", id}, {"method", method}, {"params", std::move(params)}};
        if (inSession) {
            command["sessionId"] = page.sessionId;
        }
        if (!m_browser->Send(command.dump(), Clock::now() + std::chrono::seconds(5))) {
            Fail(kFetchFailed, "Error: the browser does not read its DevTools pipe", true);
        }
        return id;
    };
    // A command and its result; a browser that does not answer in time
    // fails with timeoutLine.
    const auto call = [&](const std::string& method, json params, bool inSession,
                          Clock::time_point deadline, const std::string& timeoutLine,
                          bool brokenOnTimeout) {
        // Pumps until the reply with this id is in; events and other replies that come meanwhile
        // are handled by pump. For that reason handleEvent uses send and not call, which would
        // pump again from inside pump.
        const int id = send(method, std::move(params), inSession);
        while (!page.replies.contains(id)) {
            if (!pump(deadline) && Clock::now() >= deadline) {
                Fail(kFetchFailed, timeoutLine, brokenOnTimeout);
            }
        }
        json reply = std::move(page.replies[id]);
        page.replies.erase(id);
        // A refused command fails this page but not the browser, which has shown that it still
        // answers.
        if (reply.contains("error")) {
            const std::string text = reply["error"].value("message", std::string("unknown"));
            Fail(kFetchFailed, "Error: the browser refused " + method + ": " + text);
        }
        return reply.contains("result") ? reply["result"] : json::object();
    };

    // Brings Page up to date from one event and answers those the browser waits on. It records
    // failures in page.failure and leaves the throwing to pump; send may still throw when the pipe
    // is dead.
    handleEvent = [&](const json& event) {
        const std::string method = event["method"].get<std::string>();
        const json params = event.value("params", json::object());
        // The empty id is ruled out because events of the browser as a whole carry no session id
        // and would otherwise match before the tab is attached.
        const bool ours =
            event.value("sessionId", std::string()) == page.sessionId && !page.sessionId.empty();
        if (method == "Target.targetCreated") {
            // A pop-up: closed, never read.
            const json info = params.value("targetInfo", json::object());
            // The page's own tab is announced too, maybe before the reply that tells its id.
            // Nothing is closed while targetId is empty, or the tab just made would be closed as a
            // pop-up.
            if (info.value("type", "") == "page" && info.value("targetId", "") != page.targetId &&
                info.value("browserContextId", "") == page.contextId && !page.targetId.empty()) {
                send("Target.closeTarget", {{"targetId", info.value("targetId", "")}}, false);
            }
            return;
        }
        if (!ours) {
            return;
        }
        // Each request of the tab stops here until it is answered, so both ways out below send a
        // command; a request without an answer would hang and keep the page from settling.
        if (method == "Fetch.requestPaused") {
            const std::string requestId = params.value("requestId", "");
            const std::string url = params.value("request", json::object()).value("url", "");
            const std::string scheme = SchemeOf(url);
            // True for the main frame's own document. Documents in inner frames are not counted as
            // redirects, and a refusal there does not fail the page.
            const bool document = params.value("resourceType", "") == "Document" &&
                                  params.value("frameId", "") == page.targetId;
            std::optional<std::string> refusal;
            if (!IsWebScheme(scheme)) {
                refusal = LeavesTheWeb(scheme);
            } else if (document) {
                ++page.documents;
                // The first document and five more pass; with kMaxRedirects at 5 the seventh
                // request makes documents 7, more than 6, and is refused. Moves made by scripts
                // count as well, so a page cannot send the reader round for ever.
                if (page.documents > 1 + kMaxRedirects) {
                    refusal = "Error: Site redirects more than " + std::to_string(kMaxRedirects) +
                              " times";
                } else if (page.lastDocumentScheme == "https" && scheme == "http") {
                    refusal = "Error: the redirected URL leaves https for plain http.";
                }
                // Compared step by step: http to https passes, and a following step back to http
                // is refused. It is empty before the first document, so a page asked for over http
                // is not refused.
                page.lastDocumentScheme = scheme;
            }
            if (refusal) {
                // The request is failed in the browser first. For an image or a script that is
                // all, and the page is read without it; for the main document the page fails too.
                send("Fetch.failRequest",
                     {{"requestId", requestId}, {"errorReason", "BlockedByClient"}}, true);
                if (document) {
                    page.failure = RenderFailure{kFetchFailed, *refusal};
                }
                return;
            }
            send("Fetch.continueRequest", {{"requestId", requestId}}, true);
            return;
        }
        if (method == "Fetch.authRequired") {
            const std::string requestId = params.value("requestId", "");
            const json challenge = params.value("authChallenge", json::object());
            std::string origin = challenge.value("origin", "");
            for (char& c : origin) {
                c = Lower(c);
            }
            // Credentials go to the origin the user named, and once: a proxy's challenge, another
            // host's after a redirect, or a second one from the same host gets CancelAuth.
            const bool own = challenge.value("source", "Server") == "Server" &&
                             origin == page.origin && !page.authAnswered;
            if (own && !page.haveCredentials && !page.prompted && options.prompt != nullptr) {
                page.prompted = true;
                // The browser is not read while the user types. The time spent is added to the
                // settle deadline, so a slow answer does not use up the page's loading time.
                const auto asked = Clock::now();
                page.haveCredentials = options.prompt->PromptCredentials(
                    page.address.server, challenge.value("realm", ""), page.user, page.password);
                page.prompting += Clock::now() - asked;
            }
            // Cancelling is the default answer, so the request goes on with the server's 401
            // response instead of staying paused.
            json answer = {{"response", "CancelAuth"}};
            if (own && page.haveCredentials) {
                page.authAnswered = true;
                answer = {{"response", "ProvideCredentials"},
                          {"username", page.user},
                          {"password", page.password}};
            }
            send("Fetch.continueWithAuth",
                 {{"requestId", requestId}, {"authChallengeResponse", answer}}, true);
            return;
        }
        if (method == "Network.requestWillBeSent") {
            page.inFlight.insert(params.value("requestId", ""));
            page.lastNetworkChange = Clock::now();
        } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
            page.inFlight.erase(params.value("requestId", ""));
            page.lastNetworkChange = Clock::now();
        } else if (method == "Network.responseReceived") {
            if (params.value("type", "") == "Document" &&
                params.value("frameId", "") == page.targetId) {
                // Written over by each main document, so after redirects or a script's move the
                // last page's status is the one reported.
                page.status = params.value("response", json::object()).value("status", 0);
            }
        } else if (method == "Page.frameStartedNavigating") {
            if (params.value("frameId", "") == page.targetId &&
                params.value("navigationType", "") == "differentDocument") {
                // A move within the same document, such as to an anchor, loads nothing new and is
                // not waited for.
                page.navigating = true;
            }
        } else if (method == "Page.frameNavigated") {
            const json frame = params.value("frame", json::object());
            // A frame without a parent is the main one. Its arrival ends the move, and loaded has
            // to come true again for the new document.
            if (!frame.contains("parentId")) {
                page.navigating = false;
                page.loaded = false;
                const std::string url = frame.value("url", "");
                // The tab's first blank page is no step of the page's own.
                const bool first = page.documents == 0 && url == "about:blank";
                // Catches moves that bring no paused request, such as to a data: address. Nothing
                // is judged before Page.navigate is sent, as the tab's own blank page may still be
                // reported.
                if (page.navigateSent && !first && !IsWebScheme(SchemeOf(url))) {
                    page.failure = RenderFailure{kFetchFailed, LeavesTheWeb(SchemeOf(url))};
                }
            }
        } else if (method == "Page.frameScheduledNavigation" ||
                   method == "Page.frameRequestedNavigation") {
            // A script or a meta refresh moves the page on: followed when it
            // is http(s) and comes before the page would be read anyway;
            // anything else fails the page, even where the browser itself
            // would refuse it.
            if (params.value("frameId", "") == page.targetId) {
                const std::string url = params.value("url", "");
                if (!IsWebScheme(SchemeOf(url))) {
                    page.failure = RenderFailure{kFetchFailed, LeavesTheWeb(SchemeOf(url))};
                } else if (Clock::now() + std::chrono::milliseconds(static_cast<long>(
                                              params.value("delay", 0.0) * 1000)) <
                           page.settleDeadline) {
                    // The delay comes in seconds: 2.5 becomes 2500 ms. A refresh due after the
                    // settle deadline is left out, since the page will have been read by then.
                    page.navigating = true;
                }
            }
        } else if (method == "Page.frameClearedScheduledNavigation") {
            if (params.value("frameId", "") == page.targetId) {
                page.navigating = false;
            }
        } else if (method == "Page.downloadWillBegin" || method == "Browser.downloadWillBegin") {
            // Refused: the page stays as it was.
            page.navigating = false;
        } else if (method == "Page.frameStoppedLoading") {
            // Also where a navigation away (a refused download) ended the
            // load without a load event: the page is as loaded as it gets.
            if (params.value("frameId", "") == page.targetId && page.documents > 0) {
                // The count of documents keeps the blank tab's own end of loading from passing for
                // the page's.
                page.navigating = false;
                page.loaded = true;
                page.lastNetworkChange = Clock::now();
            }
        } else if (method == "Page.loadEventFired") {
            page.loaded = true;
            page.lastNetworkChange = Clock::now();
        } else if (method == "Page.javascriptDialogOpening") {
            // An open dialog holds up the page's scripts until it is answered, and nobody is there
            // to do so; it is dismissed, so confirm() gives false.
            send("Page.handleJavaScriptDialog", {{"accept", false}}, true);
        } else if (method == "Inspector.targetCrashed") {
            page.failure = RenderFailure{kFetchFailed, "Error: the browser's page process crashed"};
        } else if (method == "Inspector.detached") {
            page.failure = RenderFailure{kFetchFailed, "Error: the browser closed the page"};
        }
    };

    // The browser, the page's own context and its one tab.
    const std::string noAnswer = "Error: the browser " + executable + " does not answer";
    const auto started = Clock::now();
    // One deadline for all the set-up calls together, not for each.
    const auto setupDeadline = started + std::chrono::milliseconds(m_bounds.startMs);
    // Done once per browser, as the setting lasts for its connection. It is also the first
    // command, so its failure line can name an executable that starts but does not talk.
    if (!executable.empty()) {
        call("Target.setDiscoverTargets", {{"discover", true}}, false, setupDeadline,
             "Error: the browser " + executable + " does not answer on its DevTools pipe", true);
    }
    // Each page gets a context of its own, so cookies and storage do not pass from one page to the
    // next, and disposing of it closes all that the page opened.
    page.contextId = call("Target.createBrowserContext", {{"disposeOnDetach", true}}, false,
                          setupDeadline, noAnswer, true)
                         .value("browserContextId", "");
    call("Browser.setDownloadBehavior",
         {{"behavior", "deny"}, {"browserContextId", page.contextId}}, false, setupDeadline,
         noAnswer, true);
    // An empty list grants nothing and turns the other permissions down, so no permission prompt
    // can leave a page waiting.
    call("Browser.grantPermissions",
         {{"permissions", json::array()}, {"browserContextId", page.contextId}}, false,
         setupDeadline, noAnswer, true);
    page.targetId =
        call("Target.createTarget", {{"url", "about:blank"}, {"browserContextId", page.contextId}},
             false, setupDeadline, noAnswer, true)
            .value("targetId", "");
    // With flatten, the tab's messages come over the same pipe marked with this session id, which
    // is what handleEvent tests.
    page.sessionId = call("Target.attachToTarget", {{"targetId", page.targetId}, {"flatten", true}},
                          false, setupDeadline, noAnswer, true)
                         .value("sessionId", "");
    call("Page.enable", json::object(), true, setupDeadline, noAnswer, true);
    call("Network.enable", json::object(), true, setupDeadline, noAnswer, true);
    // Has to be on before Page.navigate, or the first requests would pass without the checks of
    // scheme, redirects and origin. The pattern "*" pauses every request, and handleAuthRequests
    // brings the challenges here as well.
    call("Fetch.enable",
         {{"patterns", json::array({{{"urlPattern", "*"}}})}, {"handleAuthRequests", true}}, true,
         setupDeadline, noAnswer, true);

    // Loading, and waiting for the page to settle.
    const auto entryDeadline = started + std::chrono::milliseconds(options.limits.totalTimeoutMs);
    // Worked out anew in each round, as prompting may have grown. With settleMs 10000, a total of
    // 30000 and 4 s at the prompt, the deadline is 14 s after started.
    const auto settleBy = [&] {
        return std::min(started + std::chrono::milliseconds(m_bounds.settleMs), entryDeadline) +
               page.prompting;
    };
    const std::string notLoaded =
        "Error: the page did not load within " + std::to_string(Seconds(m_bounds.settleMs)) + " s";
    page.documents = 0;
    page.navigateSent = true;
    const json navigated =
        call("Page.navigate", {{"url", ComposeUrl(page.address)}}, true,
             std::min(started + std::chrono::milliseconds(m_bounds.settleMs), entryDeadline),
             notLoaded, false);
    if (navigated.contains("errorText") && !navigated["errorText"].get<std::string>().empty()) {
        Fail(kFetchFailed, "Error: the browser could not load the page: " +
                               navigated["errorText"].get<std::string>());
    }
    const auto idle = std::chrono::milliseconds(m_bounds.idleMs);
    // Ends when the page is loaded, no move is pending and the network has been quiet for idle, or
    // at the deadline. A page that never goes quiet is therefore still read, in whatever state it
    // has reached.
    while (true) {
        const auto now = Clock::now();
        const auto deadline = settleBy();
        page.settleDeadline = deadline;
        if (now >= deadline) {
            break;  // read as it stands
        }
        if (page.loaded && !page.navigating && page.inFlight.empty() &&
            now - page.lastNetworkChange >= idle) {
            break;
        }
        auto wake = deadline;
        if (page.loaded && page.inFlight.empty()) {
            // Wakes when the quiet time could be complete, since no message need come to mark that
            // moment: with the last change at 3.2 s and idle at 500 ms, the wait ends at 3.7 s.
            wake = std::min(wake, page.lastNetworkChange + idle);
        }
        pump(wake);
    }
    // 0 means that no response for the main document was seen, so there is nothing to report.
    if (page.status != 0) {
        WriteLine(options, "Status Code is " + std::to_string(page.status));
    }
    if (page.status >= 400) {
        Fail(kFetchFailed, "Error: Got status code " + std::to_string(page.status));
    }

    // Reading.
    const auto readDeadline = Clock::now() + std::chrono::milliseconds(m_bounds.readMs);
    const std::string busy =
        "Error: the page's scripts kept it busy: it could not be read within " +
        std::to_string(Seconds(m_bounds.readMs)) + " s";
    const int world = call("Page.createIsolatedWorld",
                           {{"frameId", page.targetId}, {"worldName", "tolvane-read"}}, true,
                           readDeadline, busy, false)
                          .value("executionContextId", 0);
    // The script is an arrow function called on the spot with capacity as its limit, so markup far
    // too large is turned down in the browser and not sent over the pipe.
    const json evaluated = call(
        "Runtime.evaluate",
        {{"expression", std::string("(") + kReadScript + ")(" + std::to_string(capacity) + ")"},
         {"contextId", world},
         {"returnByValue", true}},
        true, readDeadline, busy, false);
    if (evaluated.contains("exceptionDetails")) {
        Fail(kFetchFailed,
             "Error: the page could not be read: " +
                 evaluated["exceptionDetails"].value("text", std::string("an exception")));
    }
    // A result without a value becomes an empty object, and so empty markup, not an error.
    const json value = evaluated.value("result", json::object()).value("value", json::object());
    if (value.value("tooLarge", false)) {
        Fail(kFetchNoRoom, "Error: the page's markup does not fit in the page buffer");
    }
    const std::string markup = value.value("markup", std::string());
    // The script counts UTF-16 units while this counts UTF-8 bytes, so markup that passed there
    // can still be too long here: "é" is one unit but two bytes. One byte is left for the closing
    // NUL.
    if (markup.size() > capacity - 1) {
        Fail(kFetchNoRoom, "Error: the page's markup does not fit in the page buffer");
    }

    // The page's context and tab go before its text is made.
    call("Target.disposeBrowserContext", {{"browserContextId", page.contextId}}, false,
         Clock::now() + std::chrono::seconds(3), noAnswer, true);
    // Cleared so that a failure further down does not make RenderPage dispose of the same context
    // again.
    page.contextId.clear();

    // The same page text and rules as a fetched body.
    unsigned running = 0;
    std::string error;
    const int result =
        pageText->textOfMarkup(markup, "UTF-8", *rules, buffer, capacity, running, error);
    // Handed over before the result is looked at, so the caller has the matches even when the text
    // could not be made.
    if (options.matches != nullptr) {
        *options.matches = pageText->matches(*rules);
    }
    if (result != kFetchOk) {
        Fail(result, error);
    }
    // The NUL is not part of the length given back; running has to be below capacity for it to
    // fit.
    buffer[running] = '\0';
    if (length != nullptr) {
        *length = static_cast<int>(running);
    }
    return kFetchOk;
}
