// SPDX-License-Identifier: MIT
// The text of an HTML page as a browser shows it, made with libxml2's HTML
// parser, which is fed the body piece by piece as it arrives. This is the
// one way markup becomes the page text, whoever got the markup.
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
// The page is read in the charset of the byte-order mark it starts with,
// else the one its Content-Type names, else the one it declares itself,
// else UTF-8; bytes that are not UTF-8 are read as Windows-1252.
//
// Without leave-out or watch-only rules no tree is built: the text is
// written into the buffer as the parser reads, so the page costs the
// parser's window on it, whatever its size. Those two rules need the page's
// tree, whose size is bounded (markup_guard.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "fetch/markup_guard.h"
#include "fetch/text_writer.h"

class CCompiledPageRules;
class CTextStream;
struct _xmlParserCtxt;

class CHtmlText {
public:
    // charset: from the response's Content-Type; empty when it names none.
    // The text goes into buffer (capacity bytes, the NUL included); rules
    // and buffer must outlive this.
    CHtmlText(const std::string& charset, const CCompiledPageRules& rules, char* buffer,
              unsigned capacity);
    ~CHtmlText();
    CHtmlText(const CHtmlText&) = delete;
    CHtmlText& operator=(const CHtmlText&) = delete;

    // The next piece of the body. False once the page is refused (Refusal)
    // or its text is sure not to fit.
    bool Feed(const char* piece, unsigned length);
    // Why the page was refused, as the line that says so: more markup than
    // a page may have, or a tree too large for the rules; empty when the
    // page was not refused (its text did not fit, or it was read).
    std::string Refusal() const { return m_guard.Refusal(); }
    // The most markup a page may have.
    static constexpr unsigned long long kMaxMarkupBytes = CMarkupGuard::kMaxMarkupBytes;

    // Ends the page, applies the rules and ends the text in the buffer with
    // a NUL. Returns 0 with length set, 82 when the text does not fit, or 2
    // with error holding the line that says why (a rule that matches
    // nothing or cannot be applied, or a page that cannot be read).
    int Finish(unsigned& length, std::string& error);

private:
    bool Start(std::string_view head);
    bool Parse(const char* bytes, std::size_t length, bool end);
    // Parses what of bytes can go to the parser now, keeping the end that
    // follows a late '<' for the next piece.
    bool ParseHoldingTags(const char* bytes, std::size_t length);

    std::string m_charset;
    const CCompiledPageRules& m_rules;
    bool m_tree;  // the rules need the page's tree
    CTextWriter m_writer;
    std::unique_ptr<CTextStream> m_stream;  // without a tree
    _xmlParserCtxt* m_parser = nullptr;
    CMarkupGuard m_guard;
    std::string m_head;  // the first bytes, until they show whether a byte-order mark is there
    std::string m_held;  // the end of the last piece, held from a '<' that may start a tag
    bool m_started = false;
    bool m_failed = false;   // the parser could not be made
    std::size_t m_textRoom;  // the text's room, when no rule can make it shorter; else 0
};

// The text of a whole page of markup at once, as CHtmlText gives it.
int PageTextOfMarkup(std::string_view markup, const std::string& charset,
                     const CCompiledPageRules& rules, char* buffer, unsigned capacity,
                     unsigned& length, std::string& error);
