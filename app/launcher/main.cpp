// SPDX-License-Identifier: MIT
// Tolvane: watches up to 20 web pages and tells its user when one changes.
#include "app/launcher/command_line.h"
#include "app/launcher/single_instance.h"
#include "app/launcher/window_loader.h"
#include "http/http_get.h"

int main(int argc, char** argv) {
    InitHttpClient();  // before any thread starts
    WindowStart start;
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv, start)) {
        return *exitCode;
    }
    // Held until the window has closed and saved.
    CSettingsLock lock;
    if (const std::optional<int> exitCode = ClaimSettingsFolder(start, lock)) {
        return *exitCode;
    }
    return RunWindow(argc, argv, start);
}
