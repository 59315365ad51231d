// SPDX-License-Identifier: MIT
#include "http/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "http/http_get.h"
#include "platform/ascii_case.h"

namespace {

bool IsBlankOrControl(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A letter, then letters, digits, "+", "-" and ".".
bool IsScheme(const std::string& scheme) {
    return !scheme.empty() && IsAsciiLetter(static_cast<unsigned char>(scheme[0])) &&
           std::all_of(scheme.begin(), scheme.end(), [](char c) {
               return IsAsciiLetter(static_cast<unsigned char>(c)) || IsDigit(c) || c == '+' ||
                      c == '-' || c == '.';
           });
}

// The port text of an authority without user information: what follows the
// closing bracket of an IPv6 address, or the first colon of anything else.
std::string PortText(const std::string& authority) {
    const std::size_t close = authority.rfind(']');
    const std::size_t colon = authority.find(':', close == std::string::npos ? 0 : close);
    return colon == std::string::npos ? std::string() : authority.substr(colon + 1);
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// One part of a parsed URL, or "" when it has none.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) {
        return "";
    }
    std::string value = text;
    curl_free(text);
    return value;
}

}  // namespace

bool ParseUrl(const char* url, ParsedUrl& parsed) {
    if (url == nullptr) {
        return false;
    }
    std::string text = url;
    while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return IsBlankOrControl(static_cast<unsigned char>(c)); })) {
        return false;
    }
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || !IsScheme(text.substr(0, schemeEnd))) {
        return false;
    }
    UrlService service = UrlService::kOther;
    if (EqualsNoCase(text.substr(0, schemeEnd), "http")) {
        service = UrlService::kHttp;
    } else if (EqualsNoCase(text.substr(0, schemeEnd), "https")) {
        service = UrlService::kHttps;
    }

    // User information is never used (credentials come from the prompt):
    // it goes up to the authority's last "@", and is dropped before libcurl
    // reads the rest.
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd =
        std::min(text.find_first_of("/?#", authorityStart), text.size());
    std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    const std::string portText = PortText(authority);
    // libcurl would take more slashes for the host's start: an empty
    // authority has no host.
    if (authority.empty() || portText.size() > 5) {
        return false;
    }

    // Every scheme but https is read the way http is: only http and https
    // are fetched, and any other one has the same parts, port 80 by default.
    const std::string readable = (service == UrlService::kHttps ? "https://" : "http://") +
                                 authority + text.substr(authorityEnd);
    InitHttpClient();
    const UrlHandle handle(curl_url(), &curl_url_cleanup);
    // The path as written: no "." or ".." segments are taken out.
    if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, readable.c_str(),
                                          CURLU_PATH_AS_IS) != CURLUE_OK) {
        return false;
    }
    std::string host = UrlPart(handle.get(), CURLUPART_HOST);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    const long port =
        std::strtol(UrlPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str(), nullptr, 10);
    if (host.empty() || port < 1 || port > 65535) {
        return false;
    }
    std::string object = UrlPart(handle.get(), CURLUPART_PATH);
    if (object.empty() || object[0] != '/') {
        object.insert(0, "/");
    }
    // libcurl has no query where the URL ends in a bare "?": it is kept.
    const std::string query = UrlPart(handle.get(), CURLUPART_QUERY);
    const std::size_t fragment = text.find('#', authorityEnd);
    if (!query.empty() || text.substr(0, fragment).find('?', authorityEnd) != std::string::npos) {
        object += "?" + query;
    }

    parsed.service = service;
    parsed.server = host;
    parsed.object = object;
    parsed.port = static_cast<unsigned short>(port);
    return true;
}

std::string ComposeUrl(const ParsedUrl& parsed) {
    std::string url = parsed.service == UrlService::kHttps ? "https://" : "http://";
    url += parsed.server.find(':') != std::string::npos ? "[" + parsed.server + "]" : parsed.server;
    url += ":" + std::to_string(parsed.port) + parsed.object;
    return url;
}

bool ResolveUrl(const std::string& base, const std::string& reference, std::string& resolved) {
    InitHttpClient();
    const UrlHandle url(curl_url(), &curl_url_cleanup);
    // Any scheme is parsed, so that the caller can tell a location that is
    // not http from one that cannot be read.
    constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
    if (url == nullptr ||
        curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), kFlags) != CURLUE_OK) {
        return false;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
        return false;
    }
    resolved = text;
    curl_free(text);
    return true;
}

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
