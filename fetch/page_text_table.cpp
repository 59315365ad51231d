// SPDX-License-Identifier: MIT
// The page-text library's side of the table.
#include <memory>

#include "fetch/html_text.h"
#include "fetch/page_rules.h"
#include "fetch/page_text_library.h"

namespace {

// Puts plain functions in front of the compiled rules and the page text, and gathers their
// addresses in one constant table. A caller compiles rules, starts a text with them, feeds and
// finishes it, and can then read the matches noted in those same rules. Both objects are made with
// new here and must come back to this table's free functions.
CCompiledPageRules* CompileRules(const PageRules& rules, RuleNaming naming, std::string& error) {
    auto compiled = std::make_unique<CCompiledPageRules>();
    if (!compiled->Compile(rules, error, naming)) {
        // The unique_ptr frees the partly compiled rules, including a selector that compiled
        // before the failing one.
        return nullptr;
    }
    return compiled.release();
}

void FreeRules(CCompiledPageRules* rules) {
    delete rules;
}

RuleMatches MatchesOf(const CCompiledPageRules& rules) {
    return rules.Matches();
}

CHtmlText* StartText(const std::string& charset, const CCompiledPageRules& rules, char* buffer,
                     unsigned capacity) {
    return new CHtmlText(charset, rules, buffer, capacity);
}

bool Feed(CHtmlText& text, const char* piece, unsigned length) {
    return text.Feed(piece, length);
}

std::string Refusal(const CHtmlText& text) {
    return text.Refusal();
}

int Finish(CHtmlText& text, unsigned& length, std::string& error) {
    return text.Finish(length, error);
}

void FreeText(CHtmlText* text) {
    delete text;
}

// Filled by position, so the order must follow the members of PageTextFunctions.
constexpr PageTextFunctions kFunctions{
    kPageTextTableVersion,
    sizeof(PageTextFunctions),
    &CompileRules,
    &FreeRules,
    &MatchesOf,
    &StartText,
    &Feed,
    &Refusal,
    &Finish,
    &FreeText,
    &PageTextOfMarkup,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PageTextFunctions*
TolvanePageTextFunctions() {
    return &kFunctions;
}
