// SPDX-License-Identifier: MIT
// The URL parser and the search for a redirect's location in raw header
// text. Checked: a URL that parses has a host without blanks or control
// characters (nor has its object), a port from 1 to 65535 and an object that starts with "/";
// the location found is a part of the headers.
#include <cstdint>
#include <string>

#include "fetch/redirect_location.h"
#include "fuzz/fuzz_support.h"
#include "http/url.h"

namespace {

void CheckParsed(const std::string& url) {
    ParsedUrl parsed;
    if (!ParseUrl(url.c_str(), parsed)) {
        return;
    }
    if (parsed.server.empty()) {
        FuzzFail("a URL parsed with an empty host");
    }
    for (const std::string* part : {&parsed.server, &parsed.object}) {
        for (const char c : *part) {
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F) {
                FuzzFail("a parsed host or object holds a blank or a control character");
            }
        }
    }
    if (parsed.port == 0) {
        FuzzFail("a URL parsed with port 0");
    }
    if (parsed.object.empty() || parsed.object.front() != '/') {
        FuzzFail("a parsed object does not start with /");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckParsed(text);

    std::string location;
    if (FindRedirectLocation(text.c_str(), location)) {
        if (text.find(location) == std::string::npos) {
            FuzzFail("the location found is not in the headers");
        }
        CheckParsed(location);
    }
    return 0;
}
