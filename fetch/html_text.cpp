// SPDX-License-Identifier: MIT
#include "fetch/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <algorithm>

#include "fetch/fetch_page.h"
#include "fetch/page_decoding.h"
#include "fetch/page_rules.h"
#include "fetch/rule_application.h"
#include "fetch/text_encoding.h"
#include "fetch/text_stream.h"

namespace {

// XML_PARSE_HUGE lifts the parser's limit of 256 nested elements (old pages
// that never close their font tags go deeper); without it the parser stops
// there. Neither the walk nor the stream recurses.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | XML_PARSE_HUGE;

// How much read markup the parser may keep before it is let go.
constexpr long kShrinkStep = 256 << 10;

// libxml2's push parser reads the end tag of a script or a style that two
// pieces split ("</sty" then "le>") as the element's text, and then the
// rest of the page as that element's content. So a piece handed to it
// never ends in the few bytes after a '<': they wait for the next piece,
// and a tag shorter than this reaches the parser whole.
constexpr std::size_t kTagHold = 32;

}  // namespace

CHtmlText::CHtmlText(const std::string& charset, const CCompiledPageRules& rules, char* buffer,
                     unsigned capacity)
    : m_charset(charset),
      m_rules(rules),
      m_tree(rules.LeaveOut() != nullptr || rules.WatchOnly() != nullptr),
      m_writer(buffer, capacity, rules.IgnoreLines()),
      m_textRoom(rules.IgnoreLines() == nullptr && !m_tree && capacity > 0 ? capacity - 1 : 0) {}

CHtmlText::~CHtmlText() {
    if (m_parser != nullptr) {
        xmlFreeDoc(m_parser->myDoc);
        m_parser->myDoc = nullptr;
        htmlFreeParserCtxt(m_parser);
    }
}

// Makes the parser once the first bytes show whether the page starts with
// a byte-order mark, which is then not part of the markup.
bool CHtmlText::Start(std::string_view head) {
    m_started = true;
    InitHtmlLibrary();
    if (m_tree) {
        m_parser =
            htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
        if (m_parser != nullptr) {
            m_guard.CountTree(m_parser);
        }
    } else {
        m_stream = std::make_unique<CTextStream>(m_writer);
        htmlSAXHandler handlers;
        CTextStream::InstallHandlers(handlers);
        m_parser = htmlCreatePushParserCtxt(&handlers, m_stream.get(), nullptr, 0, nullptr,
                                            XML_CHAR_ENCODING_NONE);
        m_stream->Follow(m_parser);
    }
    if (m_parser == nullptr) {
        m_failed = true;
        return false;
    }
    const ByteOrderMark mark = SniffByteOrderMark(head);
    const int options = kParseOptions | SetUpDecoding(m_parser, m_charset, mark.charset);
    htmlCtxtUseOptions(m_parser, options);
    return ParseHoldingTags(head.data() + mark.length, head.size() - mark.length);
}

bool CHtmlText::ParseHoldingTags(const char* bytes, std::size_t length) {
    if (!m_held.empty()) {
        m_held.append(bytes, length);
        bytes = m_held.data();
        length = m_held.size();
    }
    std::size_t cut = length;
    const std::size_t from = length > kTagHold ? length - kTagHold : 0;
    for (std::size_t at = length; at > from; --at) {
        if (bytes[at - 1] == '<') {
            cut = at - 1;
            break;
        }
    }
    const bool parsed = cut == 0 || Parse(bytes, cut, false);
    std::string rest(bytes + cut, length - cut);
    m_held = std::move(rest);
    return parsed;
}

bool CHtmlText::Parse(const char* bytes, std::size_t length, bool end) {
    if (m_parser == nullptr) {
        return false;
    }
    InitHtmlLibrary();
    htmlParseChunk(m_parser, bytes, static_cast<int>(length), end ? 1 : 0);
    // The HTML push parser keeps the markup it has read: let the window on
    // it go, so that the page costs what the parser still needs of it.
    const xmlParserInputPtr input = m_parser->input;
    if (input != nullptr && input->buf != nullptr && input->cur - input->base > kShrinkStep) {
        const long before = input->cur - input->base;
        xmlParserInputShrink(input);
        // Where the parser's look for the end of a comment, tag or script
        // has got to counts from the start of its window, which moved.
        const long dropped = before - (input->cur - input->base);
        if (m_parser->checkIndex >= dropped) {
            m_parser->checkIndex -= dropped;
        }
    }
    if (m_guard.TreeTooLarge() || m_writer.Overflowed()) {
        return false;
    }
    return m_textRoom == 0 || m_stream->SkippingText() ||
           !m_guard.HeldTextSureNotToFit(m_parser, m_writer.Size(), m_textRoom);
}

bool CHtmlText::Feed(const char* piece, unsigned length) {
    if (!m_guard.TakeMarkup(length) || m_failed) {
        return false;
    }
    if (!m_started) {
        m_head.append(piece, length);
        if (m_head.size() < kLongestByteOrderMark) {
            return true;
        }
        const std::string head = std::move(m_head);
        m_head = std::string();
        return Start(head);
    }
    return ParseHoldingTags(piece, length);
}

int CHtmlText::Finish(unsigned& length, std::string& error) {
    if (!m_started) {
        Start(m_head);
    }
    if (m_failed || !m_guard.Refusal().empty()) {
        error = m_guard.Refusal();
        return m_failed ? kFetchNoRoom : kFetchFailed;
    }
    Parse(m_held.data(), m_held.size(), true);
    m_held.clear();
    if (!m_guard.Refusal().empty()) {
        error = m_guard.Refusal();
        return kFetchFailed;
    }
    // A parser that stopped early (bytes its decoder cannot convert) would
    // give the text before them as if it were the page's.
    if (m_parser->instate != XML_PARSER_EOF || m_parser->disableSAX != 0) {
        error = "Error: the page could not be read to its end";
        if (m_parser->errNo == XML_ERR_INVALID_ENCODING) {
            error += ": it holds bytes its charset does not have";
        }
        return kFetchFailed;
    }
    if (m_stream) {
        m_stream->Finish();
    } else if (!WriteRuledText(m_parser->myDoc, m_rules, m_writer, error)) {
        return kFetchFailed;
    }
    m_writer.EndLine();
    if (!m_writer.MatchError().empty()) {
        error = m_rules.Named(RuleField::IgnoreLines) +
                " could not be applied: " + m_writer.MatchError();
        return kFetchFailed;
    }
    if (m_writer.Overflowed()) {
        return kFetchNoRoom;
    }
    length = static_cast<unsigned>(m_writer.Size());
    m_writer.Terminate();
    return kFetchOk;
}

int PageTextOfMarkup(std::string_view markup, const std::string& charset,
                     const CCompiledPageRules& rules, char* buffer, unsigned capacity,
                     unsigned& length, std::string& error) {
    CHtmlText html(charset, rules, buffer, capacity);
    // In the pieces a fetch hands over, so that a page reads alike however
    // it came.
    constexpr std::size_t kPiece = 1023;
    for (std::size_t at = 0; at < markup.size(); at += kPiece) {
        const std::size_t piece = std::min(kPiece, markup.size() - at);
        if (!html.Feed(markup.data() + at, static_cast<unsigned>(piece))) {
            error = html.Refusal();
            return error.empty() ? kFetchNoRoom : kFetchFailed;
        }
    }
    return html.Finish(length, error);
}
