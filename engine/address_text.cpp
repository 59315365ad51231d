// SPDX-License-Identifier: MIT
#include "engine/address_text.h"

#include <algorithm>

// Masks what lies between the first colon and the last "@" of the part after "://".
std::string HidePassword(const std::string& address) {
    const size_t scheme = address.find("://");
    if (scheme == std::string::npos) {
        return address;
    }
    const size_t start = scheme + 3;
    const size_t end = std::min(address.find_first_of("/?#", start), address.size());
    const size_t at = address.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) {
        return address;
    }
    const size_t colon = address.find(':', start);
    if (colon == std::string::npos || colon > at) {
        return address;
    }
    return address.substr(0, colon + 1) + "***" + address.substr(at);
}
