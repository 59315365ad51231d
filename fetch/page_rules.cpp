// SPDX-License-Identifier: MIT
#include "fetch/page_rules.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <pcre2.h>

#include <mutex>
#include <string_view>

#include "fetch/css_selector.h"

namespace {

// Deeper nesting than this is refused before libxml2 compiles it: its
// compiler and evaluator recurse once per level, on a worker's small stack.
// A CSS selector is bounded by its own nesting (kMaxCssNesting); the XPath
// made of it nests a few levels for each of the selector's, which the
// worker's stack still takes.
constexpr int kMaxXPathNesting = 32;
constexpr int kMaxTranslatedNesting = 4 * kMaxCssNesting;
constexpr int kMaxXPathAlternatives = 64;

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n\f");
    return text.substr(first, last - first + 1);
}

// Under the boxes' labels the rule stands in its box beside the reason, so
// the reason does not repeat it.
std::string RuleError(RuleField field, RuleNaming naming, const std::string& rule,
                      const std::string& why) {
    if (naming == RuleNaming::Labels) {
        return std::string(RuleLabel(field)) + ": " + why;
    }
    return RuleNamed(field, naming, rule) + " is not understood: " + why;
}

// Where the expression nests too deeply for the worker's stack, why.
std::string NestingProblem(std::string_view xpath, int maxNesting) {
    int depth = 0;
    int alternatives = 0;
    char quote = 0;
    for (const char c : xpath) {
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[') {
            if (++depth > maxNesting) {
                return "it nests more than " + std::to_string(maxNesting) + " levels deep";
            }
        } else if (c == ')' || c == ']') {
            --depth;
        } else if (c == '|' && ++alternatives >= kMaxXPathAlternatives) {
            return "it has more than " + std::to_string(kMaxXPathAlternatives) + " alternatives";
        }
    }
    return {};
}

_xmlXPathCompExpr* CompileSelector(RuleField field, RuleNaming naming, const std::string& rule,
                                   std::string& error) {
    const std::string_view selector = Trimmed(rule);
    std::string xpath;
    const bool written = IsXPathRule(selector);
    if (written) {
        xpath = selector;
    } else {
        std::string why;
        if (!CssToXPath(selector, xpath, why)) {
            error = RuleError(field, naming, rule, why);
            return nullptr;
        }
    }
    if (const std::string why =
            NestingProblem(xpath, written ? kMaxXPathNesting : kMaxTranslatedNesting);
        !why.empty()) {
        error = RuleError(field, naming, rule, why);
        return nullptr;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(nullptr);
    if (context == nullptr) {
        error = RuleError(field, naming, rule, "out of memory");
        return nullptr;
    }
    std::string message;
    context->userData = &message;
    context->error = &KeepXPathError;
    xmlXPathCompExprPtr compiled =
        xmlXPathCtxtCompile(context, reinterpret_cast<const xmlChar*>(xpath.c_str()));
    xmlXPathFreeContext(context);
    if (compiled == nullptr) {
        error = RuleError(field, naming, rule,
                          message.empty() ? "not a valid XPath expression" : message);
    }
    return compiled;
}

}  // namespace

namespace {
void IgnoreLibraryMessage(void* /*context*/, const char* /*format*/, ...) {}
void IgnoreLibraryError(void* /*context*/, xmlError* /*error*/) {}
}  // namespace

void KeepXPathError(void* context, xmlError* error) {
    auto& message = *static_cast<std::string*>(context);
    if (message.empty() && error != nullptr && error->message != nullptr) {
        message = error->message;
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
            message.pop_back();
        }
    }
}

void InitHtmlLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        // The labels browsers read as Windows-1252 go to libxml2's own
        // Latin-1 decoder (the page text turns the control characters it
        // gives for 0x80 to 0x9F into Windows-1252's), not to iconv, whose
        // Windows-1252 stops the page at the five bytes it leaves undefined
        // and whose ASCII stops it at the first byte above 0x7F.
        for (const char* label : {"WINDOWS-1252", "CP1252", "X-CP1252", "US-ASCII", "ASCII"}) {
            xmlAddEncodingAlias("ISO-8859-1", label);
        }
    });
    // What libxml2 would print goes nowhere: a fetch reports its own
    // failures. The handlers are this thread's.
    xmlSetGenericErrorFunc(nullptr, &IgnoreLibraryMessage);
    xmlSetStructuredErrorFunc(nullptr, &IgnoreLibraryError);
}

CCompiledPageRules::~CCompiledPageRules() {
    xmlXPathFreeCompExpr(m_watchOnly);
    xmlXPathFreeCompExpr(m_leaveOut);
    pcre2_code_free(m_ignoreLines);
}

std::string CCompiledPageRules::Named(RuleField field) const {
    const std::string& rule = field == RuleField::WatchOnly  ? m_written.watchOnly
                              : field == RuleField::LeaveOut ? m_written.leaveOut
                                                             : m_written.ignoreLines;
    return RuleNamed(field, m_naming, rule);
}

void CCompiledPageRules::NoteMatches(RuleField field, const xmlXPathObject* result) const {
    int count = 0;
    bool other = false;
    const bool nodes = result == nullptr || result->type == XPATH_NODESET;
    if (!nodes) {
        count = 1;
    } else if (result != nullptr && result->nodesetval != nullptr) {
        count = result->nodesetval->nodeNr;
        for (int i = 0; i < count && !other; ++i) {
            other = result->nodesetval->nodeTab[i]->type != XML_ELEMENT_NODE;
        }
    }
    if (field == RuleField::WatchOnly) {
        m_matches.watchOnly = count;
        m_matches.watchOnlyValue = !nodes;
        m_matches.watchOnlyOther = other;
    } else {
        m_matches.leaveOut = nodes ? count : 0;
        m_matches.leaveOutOther = other;
    }
}

std::string CCompiledPageRules::NothingMatches() const {
    if (m_naming == RuleNaming::Labels) {
        return "Watch only: nothing on the page matches `" + m_written.watchOnly + "`";
    }
    return "Error: nothing on the page matches " + m_written.watchOnly;
}

bool CCompiledPageRules::Compile(const PageRules& rules, std::string& error, RuleNaming naming) {
    InitHtmlLibrary();
    m_written = rules;
    m_naming = naming;
    if (!rules.watchOnly.empty()) {
        m_watchOnly = CompileSelector(RuleField::WatchOnly, naming, rules.watchOnly, error);
        if (m_watchOnly == nullptr) {
            return false;
        }
    }
    if (!rules.leaveOut.empty()) {
        m_leaveOut = CompileSelector(RuleField::LeaveOut, naming, rules.leaveOut, error);
        if (m_leaveOut == nullptr) {
            return false;
        }
    }
    if (!rules.ignoreLines.empty()) {
        int code = 0;
        PCRE2_SIZE offset = 0;
        m_ignoreLines = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(rules.ignoreLines.data()),
                                      rules.ignoreLines.size(), PCRE2_UTF | PCRE2_MATCH_INVALID_UTF,
                                      &code, &offset, nullptr);
        if (m_ignoreLines == nullptr) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(code, message, sizeof message);
            error = RuleError(RuleField::IgnoreLines, naming, rules.ignoreLines,
                              reinterpret_cast<const char*>(message) + std::string(" at offset ") +
                                  std::to_string(offset));
            return false;
        }
    }
    return true;
}
