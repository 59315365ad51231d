// SPDX-License-Identifier: MIT
// Serves the check pass's twenty pages (/page0.html to /page19.html) and an
// empty update page (/check_TLVN_update.html) on 127.0.0.1 for the process
// measurements of bench/measure.py, over plain http and, with a certificate
// of a throwaway CA, over https. Prints the port, then one line per page
// with its size and the size of its filtered text, then "tls" with the
// https port and the CA's file, and serves until its standard input closes.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_pages.h"
#include "tests/support/http_server.h"

int main() {
    LoopbackHttpServer server;
    const TestCertificates certificates;
    LoopbackHttpServer secure(certificates.Trusted());
    const std::vector<std::string> pages = PassPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        server.ServePage("/page" + std::to_string(i) + ".html", pages[i]);
        secure.ServePage("/page" + std::to_string(i) + ".html", pages[i]);
    }
    server.ServePage("/check_TLVN_update.html", "");
    std::printf("port %d\n", server.Port());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::printf("page %zu %zu %zu\n", i, pages[i].size(), FilteredSize(pages[i]));
    }
    std::printf("tls %d %s\n", secure.Port(), certificates.CaFile().c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
