// SPDX-License-Identifier: MIT
// The page text and the compiled rules (libxml2, PCRE2 and what they pull
// in) live in a library of their own, libtolvane-pagetext.so, beside the
// core library. The core reaches it only through this table of functions,
// and opens it at the first modern fetch or rule check, so that a program
// that never makes a modern page text never maps those libraries. Linked
// statically (the tests, the benchmarks) the table is the linked code's.
#pragma once

#include <string>
#include <string_view>

#include "fetch/page_rules.h"

class CHtmlText;

// Bumped whenever the table or a type it passes changes; the core refuses
// a library built with another.
constexpr unsigned kPageTextTableVersion = 1;

struct PageTextFunctions {
    unsigned version;  // kPageTextTableVersion of the library's build
    unsigned size;     // sizeof(PageTextFunctions) there

    // Null, with the reason as CheckPageRules gives it, when a rule cannot
    // be used.
    CCompiledPageRules* (*compileRules)(const PageRules& rules, RuleNaming naming,
                                        std::string& error);
    void (*freeRules)(CCompiledPageRules* rules);
    RuleMatches (*matches)(const CCompiledPageRules& rules);

    // CHtmlText's constructor, Feed, Refusal, Finish and destructor.
    CHtmlText* (*startText)(const std::string& charset, const CCompiledPageRules& rules,
                            char* buffer, unsigned capacity);
    bool (*feed)(CHtmlText& text, const char* piece, unsigned length);
    std::string (*refusal)(const CHtmlText& text);
    int (*finish)(CHtmlText& text, unsigned& length, std::string& error);
    void (*freeText)(CHtmlText* text);
    // PageTextOfMarkup: the text of a whole page of markup at once (a page
    // another reader, such as a browser, has already got).
    int (*textOfMarkup)(std::string_view markup, const std::string& charset,
                        const CCompiledPageRules& rules, char* buffer, unsigned capacity,
                        unsigned& length, std::string& error);
};

// The library's one exported name.
#define TOLVANE_PAGE_TEXT_ENTRY "TolvanePageTextFunctions"
extern "C" const PageTextFunctions* TolvanePageTextFunctions();

// The page-text library's table, opened at the first call from any thread;
// null, with reason set to why (not found, not loadable, built for another
// core), when it cannot be used. The answer holds for the process.
const PageTextFunctions* PageTextLibrary(std::string& reason);

// The line a fetch or a rule check gives when the library cannot be used.
std::string PageTextLibraryProblem(const std::string& reason);
