// SPDX-License-Identifier: MIT
#include "app/window/window_module.h"

#include <cstdio>

#include "app/window/display_check.h"
#include "app/window/watch_app.h"
#include "engine/settings_folder.h"
#include "http/http_get.h"

extern "C" __attribute__((visibility("default"))) int TolvaneRunWindow(
    int argc, char** argv, const TolvaneWindowStart* start) {
    // The program and the module share the one core library, and the
    // program has set up its HTTP layer already; this makes sure of it
    // before the window's first thread starts, at no cost once done.
    InitHttpClient();
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "tolvane: %s\n", problem.c_str());
        return 2;
    }
    // The folder the program settled on, for the engine the window makes.
    SetSettingsFolder(start->settingsFolder);
    CWatchApp app(argc, argv);
    if (start->refusal != nullptr && start->refusal[0] != '\0') {
        ShowStartRefusal(start->refusal);
        return 2;
    }
    app.InitInstance(start->raiseSocket, start->notice);
    return 0;
}
