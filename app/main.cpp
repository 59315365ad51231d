// Tolvane: watches up to 20 web pages and tells its user when one changes.
#include "app/command_line.h"
#include "app/window_loader.h"
#include "platform/http_client.h"

int main(int argc, char** argv) {
    InitHttpClient();  // before any thread starts
    if (const std::optional<int> exitCode = RunCommandLine(argc, argv)) {
        return *exitCode;
    }
    return RunWindow(argc, argv);
}
