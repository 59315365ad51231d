// SPDX-License-Identifier: MIT
#include "platform/build_config.h"

#include <cstdlib>

#include "build_settings.h"

namespace {
// An empty variable counts as unset. The result may point into the environment itself, so it holds
// only until that variable is changed.
const char* Setting(const char* name, const char* builtIn) {
    const char* value = std::getenv(name);
    return (value != nullptr && *value != '\0') ? value : builtIn;
}
}  // namespace

const char* UpdatePageUrl() {
    return Setting("TOLVANE_UPDATE_URL", TOLVANE_UPDATE_URL);
}

const char* HomePageUrl() {
    return Setting("TOLVANE_HOME_URL", TOLVANE_HOME_URL);
}

const char* HomePageLinkText() {
    return Setting("TOLVANE_HOME_LINK_TEXT", TOLVANE_HOME_LINK_TEXT);
}

int ExpectedUpdateChecksum() {
    const char* value = std::getenv("TOLVANE_UPDATE_CHECKSUM");
    // atoi gives 0 for text that does not begin with a number.
    return (value != nullptr && *value != '\0') ? std::atoi(value) : TOLVANE_UPDATE_CHECKSUM;
}
