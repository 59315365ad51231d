// SPDX-License-Identifier: MIT
// The HTTP session of one fetch: opened when FetchPage starts, closed and
// destroyed before it returns.
#pragma once

#include "fetch/fetch_page.h"
#include "http/http_get.h"

class CWatchSession : public HttpSession {
public:
    // The agent name is the User-Agent only of a request that carries none;
    // the fetcher's requests carry their own (see fetch_page.cpp).
    static constexpr const char* kAgentName = "Tolvine";

    explicit CWatchSession(const FetchOptions& options)
        : HttpSession(kAgentName, options.limits, options.cancel, Features(options)) {}

private:
    static HttpFeatures Features(const FetchOptions& options) {
        HttpFeatures features;
        features.https = options.modernWeb;
        features.compression = options.modernWeb;
        features.headersByLibcurl = options.modernWeb;
        return features;
    }
};
