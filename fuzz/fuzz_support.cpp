// SPDX-License-Identifier: MIT
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

// Makes one scratch folder on the first call and returns the same path afterwards, writes whole
// files, and turns a failure of either into a message and an abort.
const std::string& FuzzScratchFolder() {
    static const std::string folder = [] {
        struct stat info {};
        const char* tmp = std::getenv("TMPDIR");
        std::string base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm"
                           : tmp != nullptr                                      ? tmp
                                                                                 : "/tmp";
        std::string pattern = base + "/tolvane-fuzz-XXXXXX";
        // mkdtemp replaces the X's in place, so from here pattern holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) {
            FuzzFail("no scratch folder");
        }
        // Removed at exit; a crash leaves it for the post-mortem.
        static const std::string made = pattern;
        // Registered after made is constructed, so at exit it runs before made is destroyed.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        return pattern;
    }();
    return folder;
}

void FuzzWriteFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Empty bytes pass, since 0 written equals size 0; fclose is checked because buffered data may
    // fail only when flushed there.
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        FuzzFail("cannot write the scratch file");
    }
}

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}
