// SPDX-License-Identifier: MIT
#include "http/ca_store.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane_http {

namespace {

// What tells one version of a file from another without reading it. A file
// renamed over another (as a package update replaces the bundle) is a new
// inode, whatever its size and times; one rewritten in place changes its
// status-change time even when its modification time is set back.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    explicit Stamp(const struct stat& status)
        : device(status.st_dev),
          inode(status.st_ino),
          size(status.st_size),
          modified(status.st_mtim),
          changed(status.st_ctim) {}
    bool operator==(const Stamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               Same(modified, other.modified) && Same(changed, other.changed);
    }
    static bool Same(const timespec& a, const timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }
};

struct Built {
    std::vector<std::string> files;
    std::string folder;
    std::vector<Stamp> stamps;    // each file's, in the order of files
    X509_STORE* store = nullptr;  // the process's own reference
};

std::mutex g_mutex;
Built g_built;
unsigned g_builds = 0;

// The store of the files and the folder, with the chain-building flags
// libcurl sets on its own store before it verifies a peer: trusted
// certificates first, and an intermediate in the store as good as a root.
X509_STORE* BuildStore(const std::vector<std::string>& files, const std::string& folder) {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    bool loaded = true;
    for (const std::string& file : files) {
        loaded = loaded && X509_STORE_load_file(store, file.c_str()) == 1;
    }
    // The folder is a lookup by subject name, read only when a name is asked for.
    if (loaded && !folder.empty()) {
        loaded = X509_STORE_load_path(store, folder.c_str()) == 1;
    }
    if (!loaded) {
        ERR_clear_error();
        X509_STORE_free(store);
        return nullptr;
    }
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

}  // namespace

void CaStoreRelease::operator()(x509_store_st* store) const {
    X509_STORE_free(store);
}

CaStoreRef AcquireCaStore(const char* defaultFile, const char* defaultFolder) {
    const char* named = std::getenv("CURL_CA_BUNDLE");
    const std::string folder = defaultFolder != nullptr ? defaultFolder : "";
    // The named file takes the place of the system's file; the system's
    // certificates stay trusted through its folder, or through its file
    // where there is no folder.
    std::vector<std::string> files;
    if (named != nullptr && *named != '\0') {
        files.emplace_back(named);
    }
    if ((files.empty() || folder.empty()) && defaultFile != nullptr && *defaultFile != '\0') {
        files.emplace_back(defaultFile);
    }
    if (files.empty()) {
        return nullptr;
    }
    std::vector<Stamp> stamps;
    for (const std::string& file : files) {
        struct stat status {};
        if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return nullptr;
        }
        stamps.emplace_back(status);
    }
    const std::lock_guard lock(g_mutex);
    if (g_built.store == nullptr || g_built.files != files || g_built.folder != folder ||
        g_built.stamps != stamps) {
        X509_STORE* store = BuildStore(files, folder);
        if (store == nullptr) {
            return nullptr;
        }
        X509_STORE_free(g_built.store);
        g_built = Built{files, folder, stamps, store};
        ++g_builds;
    }
    X509_STORE_up_ref(g_built.store);
    return CaStoreRef(g_built.store);
}

unsigned CaStoreBuildCount() {
    const std::lock_guard lock(g_mutex);
    return g_builds;
}

}  // namespace tolvane_http
