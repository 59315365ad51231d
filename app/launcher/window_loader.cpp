// SPDX-License-Identifier: MIT
#include "app/launcher/window_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/window/window_module.h"
#include "build_settings.h"
#include "platform/program_folder.h"

namespace {

// Where the module may stand: beside the program (a build tree), in the
// library folder relative to the program's bin folder (an install, wherever
// it was put), and in the library folder the build was configured for. Only
// places fixed by the program's own location or by the build are tried,
// never the working directory or a search path from the environment.
std::vector<std::filesystem::path> ModuleCandidates() {
    std::vector<std::filesystem::path> candidates;
    if (const std::filesystem::path program = ProgramFolder(); !program.empty()) {
        candidates.push_back(program / TOLVANE_WINDOW_MODULE_NAME);
        candidates.push_back((program / TOLVANE_WINDOW_MODULE_FROM_BIN).lexically_normal());
    }
    candidates.emplace_back(TOLVANE_WINDOW_MODULE_PATH);
    return candidates;
}

}  // namespace

int RunWindow(int argc, char** argv, const WindowStart& start) {
    std::string failure = "not found";
    for (const std::filesystem::path& candidate : ModuleCandidates()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(candidate, error)) {
            continue;
        }
        void* module = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = dlerror();
            failure = reason != nullptr ? reason : candidate.string();
            continue;
        }
        auto* run = reinterpret_cast<TolvaneRunWindowFunction*>(dlsym(module, kRunWindowSymbol));
        if (run == nullptr) {
            failure = candidate.string() + ": not a Tolvane window module";
            dlclose(module);
            continue;
        }
        // The module stays loaded until the process ends: Qt keeps threads
        // and handlers of its own that must not lose their code.
        const TolvaneWindowStart moduleStart{start.settingsFolder.c_str(),
                                             start.raiseSocket.c_str(), start.notice.c_str(),
                                             start.refusal.c_str()};
        return run(argc, argv, &moduleStart);
    }
    std::fprintf(stderr, "tolvane: cannot open the window module %s (%s)\n",
                 TOLVANE_WINDOW_MODULE_NAME, failure.c_str());
    return 2;
}
