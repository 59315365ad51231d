// SPDX-License-Identifier: MIT
// Downloads one http:// page into the caller's buffer, filtering every line
// on the way (see markup_filter.h). The only network code of the program.
#pragma once

#include <atomic>
#include <string>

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

// Time bounds of one fetch, in milliseconds.
struct FetchLimits {
    long connectTimeoutMs = 15000;  // until the server accepts
    long stallTimeoutMs = 30000;    // longest time without a byte arriving
    long totalTimeoutMs = 120000;   // the whole fetch, redirect included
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
    // The "modern web" switch: https, redirects as browsers follow them,
    // error answers as failures, compressed transfer and the visible-text
    // filter. Off, every fetch behaves exactly as described above.
    bool modernWeb = false;
};

// Fetches url into buffer (capacity bytes). On 0 the buffer holds the
// filtered text followed by a NUL and *length its size; on any other result
// *length is left as it was. Every failure writes one diagnostic line on the
// standard error stream, except 82, which is silent. A null buffer or a
// capacity of 0 gives 82 at once, as a null url does; a null length is
// allowed and never written.
int FetchPage(const char* url, char* buffer, unsigned capacity, int* length,
              const FetchOptions& options = {});
