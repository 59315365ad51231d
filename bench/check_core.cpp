// SPDX-License-Identifier: MIT
// The headless mode linked without the window's libraries: what tolvane
// --check would cost as a program of its own. bench/measure.py runs it
// beside the real program to show what loading Qt adds to a --check run.
#include <cstdio>

#include "check/check_mode.h"
#include "http/http_get.h"

int main() {
    InitHttpClient();
    return RunCheckMode(stdout, stderr);
}
