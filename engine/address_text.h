// SPDX-License-Identifier: MIT
// Addresses as they may be shown: never with their password.
#pragma once

#include <string>

// The address with the password of a "user:password@" part replaced by
// "***"; any other text is returned as it is.
std::string HidePassword(const std::string& address);
