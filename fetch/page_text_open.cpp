// SPDX-License-Identifier: MIT
// The shared core's side: libtolvane-pagetext.so is opened from the folder
// the core library itself was loaded from, never from a search path, at
// the first call.
#include <dlfcn.h>

#include <filesystem>

#include "fetch/page_text_library.h"

namespace {

struct OpenedLibrary {
    const PageTextFunctions* functions = nullptr;
    std::string reason;
};

OpenedLibrary OpenLibrary() {
    OpenedLibrary opened;
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OpenLibrary), &info) == 0 || info.dli_fname == nullptr) {
        opened.reason = "the core library's folder is not known";
        return opened;
    }
    const std::filesystem::path path =
        std::filesystem::path(info.dli_fname).parent_path() / TOLVANE_PAGE_TEXT_LIBRARY_NAME;
    // It stays loaded until the process ends: the worker's threads keep
    // libxml2's per-thread state.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        opened.reason = why != nullptr ? why : path.string() + ": cannot be opened";
        return opened;
    }
    using Entry = const PageTextFunctions* (*)();
    auto* entry = reinterpret_cast<Entry>(dlsym(library, TOLVANE_PAGE_TEXT_ENTRY));
    const PageTextFunctions* functions = entry != nullptr ? entry() : nullptr;
    if (functions == nullptr || functions->version != kPageTextTableVersion ||
        functions->size != sizeof(PageTextFunctions)) {
        opened.reason = path.string() + ": not the page-text library of this build";
        dlclose(library);
        return opened;
    }
    opened.functions = functions;
    return opened;
}

}  // namespace

const PageTextFunctions* PageTextLibrary(std::string& reason) {
    static const OpenedLibrary opened = OpenLibrary();
    reason = opened.reason;
    return opened.functions;
}
