// SPDX-License-Identifier: MIT
// Downloads one http:// page (or, with the modern-web switch, an http:// or
// https:// page) into the caller's buffer, filtering every line on the way
// (see markup_filter.h; a body that begins with a UTF-16 byte-order mark is
// decoded to UTF-8 lines first, see body_lines.h). The requests themselves go through the HTTP layer
// (http/http_get.h).
#pragma once

#include <atomic>
#include <string>

#include "fetch/page_rules.h"
#include "platform/fetch_limits.h"

// Result codes of FetchPage.
enum FetchResult : int {
    kFetchOk = 0,
    kFetchBadUrl = 1,   // not an http:// URL, or credentials refused
    kFetchFailed = 2,   // a redirect that cannot be followed, or a client error
    kFetchNoRoom = 82,  // no URL, or the filtered text does not fit
};

// Asks the user for a name and password when a server answers 401. Called
// on the fetching thread; an implementation that shows a window must carry
// the prompt over to the UI thread itself.
class ICredentialsPrompt {
public:
    virtual ~ICredentialsPrompt() = default;
    // Returns true when the user supplied credentials and the request is to
    // be sent again; false when the user gave up. The realm and host are for
    // display only.
    virtual bool PromptCredentials(const std::string& host, const std::string& realm,
                                   std::string& user, std::string& password) = 0;
};

// Receives the fetcher's diagnostic lines instead of the standard error
// stream. Called on the fetching thread; each call is one whole line, ended
// with a line feed.
class IFetchDiagnostics {
public:
    virtual ~IFetchDiagnostics() = default;
    virtual void WriteDiagnostic(const std::string& line) = 0;
};

struct FetchOptions {
    ICredentialsPrompt* prompt = nullptr;       // none: a 401 ends as when the user gives up
    const std::atomic<bool>* cancel = nullptr;  // set by another thread to cut the fetch short
    FetchLimits limits{};
    IFetchDiagnostics* diagnostics = nullptr;  // none: the standard error stream
    // The "modern web" switch. On:
    // - https:// too, the certificate and host name always verified against
    //   the system's store and the CA file CURL_CA_BUNDLE names, if any; a
    //   certificate that fails gives 2 with a line that names the cause;
    // - up to 5 redirects of 301, 302, 303, 307 and 308, a relative Location
    //   resolved against the current URL; http to https is followed, https
    //   to http gives 2; credentials typed at the prompt (for the first 401)
    //   go only to the server they were typed for;
    // - a 4xx or 5xx answer (other than a 401 that leads to the prompt)
    //   gives 2 with "Error: Got status code " and the status;
    // - gzip and deflate (and br where libcurl has it) are asked for and the
    //   decoded body is the page;
    // - the page's text is made by the HTML parser (html_text.h) with the
    //   rules, if any; a rule that cannot be used gives 2 before any
    //   request, and a watch-only rule that matches nothing gives 2, as
    //   does a page of more than 32 MB of markup, or one whose tree is too
    //   large for its watch-only or leave-out rule.
    // Off, every fetch behaves exactly as described above.
    bool modernWeb = false;
    const PageRules* rules = nullptr;  // the entry's rules, modern web only; none: the whole text
    // How the reasons about the rules name them (the file's keys, or the
    // entry editor's labels), and where to tell how many nodes each
    // selector matched (left alone when the rules were not applied).
    RuleNaming ruleNaming = RuleNaming::Keys;
    RuleMatches* matches = nullptr;
};

// Fetches url into buffer (capacity bytes). On 0 the buffer holds the
// filtered text followed by a NUL and *length its size; on any other result
// *length is left as it was. Every failure writes one diagnostic line on the
// standard error stream, except 82, which is silent. A null buffer or a
// capacity of 0 gives 82 at once, as a null url does; a null length is
// allowed and never written.
int FetchPage(const char* url, char* buffer, unsigned capacity, int* length,
              const FetchOptions& options = {});
