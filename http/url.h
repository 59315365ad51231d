// SPDX-License-Identifier: MIT
// Absolute addresses as the fetcher takes them, read with libcurl's URL
// parser: the parts a GET needs, the address a parsed one stands for, and a
// redirect's location resolved against the address it came from.
#pragma once

#include <string>

enum class UrlService { kHttp, kHttps, kOther };

struct ParsedUrl {
    UrlService service = UrlService::kOther;
    std::string server;  // host name or address (an IPv6 address without brackets)
    std::string object;  // path with its query, "/" when the URL gives none
    unsigned short port = 80;
};

// Parses an absolute URL "scheme://[user@]host[:port][/path][?query][#fragment]".
// The scheme is compared without regard to case; any well-formed scheme
// parses (as kOther), so that a caller can tell an address of another
// scheme from one that cannot be read. User information is dropped, the
// fragment too; white space at the end (a carriage return left over from a
// header line) is ignored. False for anything else: no scheme, an empty
// host, a port that is not a number from 1 to 65535 in at most five digits,
// or a control character or blank inside.
bool ParseUrl(const char* url, ParsedUrl& parsed);

// The absolute URL of a parsed one: scheme, host, port and object, with no
// user information.
std::string ComposeUrl(const ParsedUrl& parsed);

// Resolves reference, an absolute URL or a relative one (as a Location
// header may give it), against the absolute URL base. False when either
// cannot be parsed.
bool ResolveUrl(const std::string& base, const std::string& reference, std::string& resolved);

// Whether credentials typed for typedFor may go with a request to next: the
// same host (compared without regard to case) and port, or the same host
// moved from plain http on port 80 to https on port 443.
bool MayCarryCredentials(const ParsedUrl& typedFor, const ParsedUrl& next);
