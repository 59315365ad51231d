// SPDX-License-Identifier: MIT
// The text of an HTML page as a browser shows it, made with libxml2's HTML
// parser, which is fed the body piece by piece as it arrives.
//
// The text, in UTF-8: the page's title as the first line, then the body's
// text, a line for every block (p, div, li, headings, table rows, br, ...),
// table cells separated by a tab, runs of blanks inside a line made one
// blank (pre keeps its line breaks), blank lines dropped, every line ended
// with a line feed. Left out: script, style, noscript, template, iframe,
// noembed, noframes and object elements, comments, elements with the
// hidden attribute and those whose inline style says display:none or
// visibility:hidden.
//
// The page is read in the charset its Content-Type names, else the one it
// declares itself, else UTF-8; bytes that are not UTF-8 are read as
// Windows-1252.
#pragma once

#include <memory>
#include <string>

class CCompiledPageRules;
struct _xmlParserCtxt;
struct HtmlTextCount;

class CHtmlText {
public:
    // charset: from the response's Content-Type; empty when it names none.
    // With a textRoom (the page buffer's room for text, when no rule can
    // make the text shorter), reading stops as soon as the page's shown
    // text is sure to be longer than that, so no page grows the tree far
    // beyond what could fit.
    explicit CHtmlText(const std::string& charset, unsigned textRoom = 0);
    ~CHtmlText();
    CHtmlText(const CHtmlText&) = delete;
    CHtmlText& operator=(const CHtmlText&) = delete;

    // The next piece of the body. False once the markup is larger than the
    // parser is let hold (TooLarge), or its text sure not to fit the room.
    bool Feed(const char* piece, unsigned length);
    // Feed has refused the markup as too large.
    bool TooLarge() const { return m_fed > kMaxMarkupBytes; }
    // The most markup a page may have.
    static constexpr unsigned long long kMaxMarkupBytes = 32ull << 20;

    // Ends the page, applies the rules and writes the text and a NUL into
    // buffer. Returns 0 with length set, 82 when the text does not fit, or 2
    // with error holding the line that says why (a rule that matches
    // nothing or cannot be applied).
    int Finish(const CCompiledPageRules& rules, char* buffer, unsigned capacity, unsigned& length,
               std::string& error);

private:
    _xmlParserCtxt* m_parser = nullptr;
    unsigned long long m_fed = 0;
    // Whether the text already read, and the text the parser holds back,
    // exceed the room.
    bool TextSureNotToFit();

    unsigned m_textRoom;
    std::unique_ptr<HtmlTextCount> m_count;  // the shown text's bytes as parsed
    std::size_t m_pendingSteps = 0;          // MiB of held-back text last looked at
};

// The charset parameter of the last Content-Type header in raw response
// headers, without quotes; empty when there is none.
std::string ContentTypeCharset(const std::string& rawHeaders);
