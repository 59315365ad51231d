// SPDX-License-Identifier: MIT
#include "app/window_module.h"

#include <cstdio>

#include "app/display_check.h"
#include "app/watch_app.h"
#include "engine/settings_folder.h"
#include "http/http_get.h"

extern "C" __attribute__((visibility("default"))) int TolvaneRunWindow(
    int argc, char** argv, const TolvaneWindowStart* start) {
    // The module has its own copy of the HTTP layer; set it up before the
    // first thread starts, as the program did its own.
    InitHttpClient();
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "tolvane: %s\n", problem.c_str());
        return 2;
    }
    // The module has its own copy of the engine, too.
    SetSettingsFolder(start->settingsFolder);
    CWatchApp app(argc, argv);
    if (start->refusal != nullptr && start->refusal[0] != '\0') {
        ShowStartRefusal(start->refusal);
        return 2;
    }
    app.InitInstance(start->raiseSocket, start->notice);
    return 0;
}
