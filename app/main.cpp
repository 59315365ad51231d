// Tolvane: watches up to 20 web pages and tells its user when one changes.
#include <cstdio>

#include "app/command_line.h"
#include "app/display_check.h"
#include "app/watch_app.h"
#include "platform/http_client.h"

int main(int argc, char** argv) {
    InitHttpClient();  // before any thread starts
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv)) {
        return *exitCode;
    }
    if (const std::string problem = DisplayProblem(); !problem.empty()) {
        std::fprintf(stderr, "tolvane: %s\n", problem.c_str());
        return 2;
    }
    CWatchApp app(argc, argv);
    app.InitInstance();
    return 0;
}
