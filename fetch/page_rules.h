// SPDX-License-Identifier: MIT
// An entry's rules for the text of its page (modern-web switch only):
// which part of the page to watch, which parts to leave out, and which of
// the text's lines to ignore. A selector that starts with '/', '(', "./" or
// ".." is an XPath expression, and a relative path starts at the page's
// root element; anything else is a CSS selector (css_selector.h). The
// lines to ignore are a PCRE2 regular expression.
#pragma once

#include <string>
#include <string_view>

#include "platform/core_api.h"

struct PageRules {
    std::string watchOnly;    // only the text of the matched nodes counts
    std::string leaveOut;     // the matched nodes are dropped
    std::string ignoreLines;  // lines the expression matches are dropped
    bool browser = false;     // the page is read through a headless browser (render/)

    // No rule of the text (the three above).
    bool NoTextRules() const {
        return watchOnly.empty() && leaveOut.empty() && ignoreLines.empty();
    }
    bool Empty() const { return NoTextRules() && !browser; }
    bool operator==(const PageRules&) const = default;
};

// The rules that are set as one text, each on its own line as it is stored
// ("WatchOnly=...", "LeaveOut=...", "IgnoreLines=..."); empty for none. Two
// entries with the same address watch the same text exactly when these are
// equal.
TOLVANE_CORE_API std::string PageRulesText(const PageRules& rules);

enum class RuleField { WatchOnly, LeaveOut, IgnoreLines };
// How a reason names a rule: by the settings file's key ("Error: the rule
// WatchOnly=p:hover"), or by the entry editor's label ("Watch only:
// `p:hover`").
enum class RuleNaming { Keys, Labels };
TOLVANE_CORE_API std::string RuleNamed(RuleField field, RuleNaming naming, const std::string& rule);
// The entry editor's label of a rule ("Watch only").
const char* RuleLabel(RuleField field);

// Whether a selector is written as XPath rather than CSS.
bool IsXPathRule(std::string_view selector);

// Empty when every rule that is set can be used; otherwise why not, naming
// the rule ("Error: the rule LeaveOut=... is not understood: ..."), or why
// the page-text library that compiles them cannot be used. Rules that are
// all empty are fine without it.
TOLVANE_CORE_API std::string CheckPageRules(const PageRules& rules,
                                            RuleNaming naming = RuleNaming::Keys);

// How many nodes each selector matched on the page the rules were last
// applied to; -1 for a rule that is not set (or was not applied).
struct RuleMatches {
    int watchOnly = -1;
    bool watchOnlyValue = false;  // the watch-only XPath gave a value, not nodes
    bool watchOnlyOther = false;  // some of the nodes are no elements (attributes, text)
    int leaveOut = -1;
    bool leaveOutOther = false;
};
// "Watch only: 3 elements; Leave out: 1 element", the rules named as given;
// empty when no selector was applied.
TOLVANE_CORE_API std::string DescribeMatches(const RuleMatches& matches, RuleNaming naming);

struct _xmlXPathCompExpr;
struct _xmlXPathObject;
struct pcre2_real_code_8;

// The rules made ready for use: selectors compiled to XPath, the expression
// compiled by PCRE2. Used by one thread at a time.
class CCompiledPageRules {
public:
    CCompiledPageRules() = default;
    ~CCompiledPageRules();
    CCompiledPageRules(const CCompiledPageRules&) = delete;
    CCompiledPageRules& operator=(const CCompiledPageRules&) = delete;

    // False, with the reason as CheckPageRules gives it, when a rule cannot
    // be used.
    bool Compile(const PageRules& rules, std::string& error, RuleNaming naming = RuleNaming::Keys);

    _xmlXPathCompExpr* WatchOnly() const { return m_watchOnly; }
    _xmlXPathCompExpr* LeaveOut() const { return m_leaveOut; }
    const pcre2_real_code_8* IgnoreLines() const { return m_ignoreLines; }
    // The rules as written, for the messages about them.
    const PageRules& Written() const { return m_written; }
    // A rule as the reasons about it name it ("Error: the rule WatchOnly=p").
    std::string Named(RuleField field) const;
    // The reason for a watch-only rule that matches nothing on the page.
    std::string NothingMatches() const;
    // What the rules matched where they were last applied, noted by the one
    // thread that applies them: the result of field's selector (null when
    // there was nothing to apply it to).
    const RuleMatches& Matches() const { return m_matches; }
    void NoteMatches(RuleField field, const _xmlXPathObject* result) const;

private:
    _xmlXPathCompExpr* m_watchOnly = nullptr;
    _xmlXPathCompExpr* m_leaveOut = nullptr;
    pcre2_real_code_8* m_ignoreLines = nullptr;
    PageRules m_written;
    RuleNaming m_naming = RuleNaming::Keys;
    mutable RuleMatches m_matches;
};

// libxml2 set up for use, and silenced, on the calling thread; called
// before each use.
void InitHtmlLibrary();

struct _xmlError;
// An XPath context's error handler: keeps libxml2's first message, without
// its line end, in the std::string that context points to.
void KeepXPathError(void* context, _xmlError* error);
