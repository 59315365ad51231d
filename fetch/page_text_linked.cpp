// SPDX-License-Identifier: MIT
// The table where the page-text code is linked in (the static core of the
// tests and the benchmarks): nothing to open.
#include "fetch/page_text_library.h"

const PageTextFunctions* PageTextLibrary(std::string& /*reason*/) {
    return TolvanePageTextFunctions();
}
