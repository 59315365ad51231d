// SPDX-License-Identifier: MIT
// The yardstick of the whole-process --check figures: a program linked
// against libcurl alone that GETs every address given on its command line,
// a new handle (so a new connection) for each, and exits.
#include <curl/curl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bare_curl.h"

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<char> buffer(256 * 1024);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        if (BareCurlGet(argv[i], buffer) < 0) {
            std::fprintf(stderr, "bare_check: %s failed\n", argv[i]);
            ++failed;
        }
    }
    curl_global_cleanup();
    return failed == 0 ? 0 : 1;
}
