// SPDX-License-Identifier: MIT
// Checking rules, and what the core says when the page-text library
// cannot be used.
#include "fetch/page_rules.h"
#include "fetch/page_text_library.h"

std::string PageTextLibraryProblem(const std::string& reason) {
    return "Error: the page text cannot be made: " + reason;
}

std::string CheckPageRules(const PageRules& rules, RuleNaming naming) {
    if (rules.Empty()) {
        return {};
    }
    std::string reason;
    const PageTextFunctions* pageText = PageTextLibrary(reason);
    if (pageText == nullptr) {
        return PageTextLibraryProblem(reason);
    }
    std::string error;
    pageText->freeRules(pageText->compileRules(rules, naming, error));
    return error;
}
