// SPDX-License-Identifier: MIT
// The one line a second start sends on the raise socket: "raise", or
// "raise TOKEN" when its launcher gave it an activation token
// ($XDG_ACTIVATION_TOKEN), which the running window then activates with. A
// Wayland compositor lets a window take the focus only with such a token.
#pragma once

#include <optional>
#include <string>

#include "platform/core_api.h"

// The longest token passed on; the tokens compositors hand out are far
// shorter (a UUID, 32 hex digits, a name with a time stamp).
inline constexpr std::size_t kMaxActivationTokenLength = 200;
// The longest request line, line feed included.
inline constexpr std::size_t kMaxRaiseRequestLength = kMaxActivationTokenLength + 8;

// Whether token can travel on the line: 1 to kMaxActivationTokenLength
// printable ASCII characters, no blank.
TOLVANE_CORE_API bool IsPassableActivationToken(const std::string& token);

// The request line; a token that cannot be passed is left out.
TOLVANE_CORE_API std::string RaiseRequestLine(const std::string& activationToken);

// The token of a request line (empty for plain "raise"); nothing when the
// line is not a raise request.
TOLVANE_CORE_API std::optional<std::string> ParseRaiseRequest(const std::string& line);
