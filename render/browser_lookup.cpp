// SPDX-License-Identifier: MIT
#include "render/browser_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace {

// The first executable of that name in a folder of PATH; an empty entry
// stands for the working directory, as for the shell.
bool FindOnPath(const std::string& name, std::string& path) {
    const char* list = std::getenv("PATH");
    if (list == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (true) {
        // With PATH "/usr/bin::/opt" the folders are "/usr/bin", "" and "/opt", so the second
        // candidate is "./" plus the name. When no colon is left, find gives npos and substr takes
        // all that remains.
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            path = candidate;
            return true;
        }
        if (colon == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

// A browser named by TOLVANE_BROWSER is final: if it cannot be run the call fails without trying
// the names below. An empty variable counts as unset.
bool FindBrowser(std::string& path, std::string& error) {
    const char* named = std::getenv("TOLVANE_BROWSER");
    if (named != nullptr && *named != '\0') {
        const std::string name(named);
        // A name with a slash is tested as it stands, relative to the working directory unless
        // absolute; a bare name goes through FindOnPath, which stores the path itself.
        if (name.find('/') == std::string::npos ? FindOnPath(name, path)
                                                : access(name.c_str(), X_OK) == 0) {
            if (name.find('/') != std::string::npos) {
                path = name;
            }
            return true;
        }
        error = "Error: the browser " + name + " (TOLVANE_BROWSER) cannot be run";
        return false;
    }
    for (const char* name : {kBrowserPackage, "chromium"}) {
        if (FindOnPath(name, path)) {
            return true;
        }
    }
    error = std::string("Error: no browser found (install ") + kBrowserPackage + ")";
    return false;
}
