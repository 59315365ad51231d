// SPDX-License-Identifier: MIT
// Addresses as they may be shown: never with their password.
#pragma once

#include <string>

#include "platform/core_api.h"

// The address with the password of a "user:password@" part replaced by
// "***"; any other text is returned as it is.
TOLVANE_CORE_API std::string HidePassword(const std::string& address);
