// SPDX-License-Identifier: MIT
#include "platform/raise_request.h"

#include <algorithm>

namespace {

// Builds and parses the raise line, with both directions applying the same token check, so a line
// built here always parses back.
constexpr char kVerb[] = "raise";

}  // namespace

bool IsPassableActivationToken(const std::string& token) {
    // Bytes from 0x80 up fail whether char is signed or not. Refusing control characters keeps a
    // line feed out of the token.
    return !token.empty() && token.size() <= kMaxActivationTokenLength &&
           std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::string RaiseRequestLine(const std::string& activationToken) {
    std::string line = kVerb;
    if (IsPassableActivationToken(activationToken)) {
        line += ' ';
        line += activationToken;
    }
    line += '\n';
    return line;
}

std::optional<std::string> ParseRaiseRequest(const std::string& line) {
    if (line.size() > kMaxRaiseRequestLength || line.empty() || line.back() != '\n') {
        return std::nullopt;
    }
    const std::string body = line.substr(0, line.size() - 1);
    if (body == kVerb) {
        return std::string();
    }
    const std::string prefix = std::string(kVerb) + ' ';
    if (body.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    std::string token = body.substr(prefix.size());
    // "raise" followed by a blank and no token is refused here, as an empty token is not passable.
    if (!IsPassableActivationToken(token)) {
        return std::nullopt;
    }
    return token;
}
