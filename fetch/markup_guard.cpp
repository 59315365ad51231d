// SPDX-License-Identifier: MIT
#include "fetch/markup_guard.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <cstring>

#include "fetch/html_elements.h"

namespace {

// Puts counting handlers between the parser and its tree builder, and judges from the tallies
// whether a page costs too much. Each handler finds its guard through the parser's _private
// pointer, adds to the counts and passes the event on. None of them stops the parse, so the owner
// has to ask after each chunk. A separate check looks at unread text in the parser's input.
CMarkupGuard& GuardOf(void* context) {
    return *static_cast<CMarkupGuard*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

}  // namespace

// Call this once per parser, before it is fed: a second call would save OnStart as the handler to
// go on to, and it would call itself without end. The guard must not move while the parser runs,
// which holds a plain pointer to it.
void CMarkupGuard::CountTree(xmlParserCtxt* parser) {
    if (parser == nullptr || parser->sax == nullptr) {
        return;
    }
    parser->_private = this;
    xmlSAXHandler& sax = *parser->sax;
    m_start = sax.startElement;
    m_characters = sax.characters;
    m_cdata = sax.cdataBlock;
    m_comment = sax.comment;
    sax.startElement = &OnStart;
    // A missing handler stays null, so these three wrappers can call on without a check.
    sax.characters = m_characters != nullptr ? &OnCharacters : nullptr;
    sax.cdataBlock = m_cdata != nullptr ? &OnCdata : nullptr;
    sax.comment = m_comment != nullptr ? &OnComment : nullptr;
}

void CMarkupGuard::OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    CMarkupGuard& guard = GuardOf(context);
    ++guard.m_nodes;
    // An element with href="/x" and a bare hidden adds 5 nodes (1 + 2 + 2) and 2 bytes.
    for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
        guard.m_nodes += 2;
        guard.m_treeBytes +=
            at[1] != nullptr ? std::strlen(reinterpret_cast<const char*>(at[1])) : 0;
    }
    if (guard.m_start != nullptr) {
        guard.m_start(context, name, attributes);
    }
}

void CMarkupGuard::OnCharacters(void* context, const xmlChar* text, int length) {
    CMarkupGuard& guard = GuardOf(context);
    ++guard.m_nodes;
    guard.m_treeBytes += static_cast<unsigned>(length);
    guard.m_characters(context, text, length);
}

void CMarkupGuard::OnCdata(void* context, const xmlChar* text, int length) {
    CMarkupGuard& guard = GuardOf(context);
    ++guard.m_nodes;
    guard.m_treeBytes += static_cast<unsigned>(length);
    guard.m_cdata(context, text, length);
}

void CMarkupGuard::OnComment(void* context, const xmlChar* text) {
    CMarkupGuard& guard = GuardOf(context);
    ++guard.m_nodes;
    guard.m_treeBytes += text != nullptr ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
    guard.m_comment(context, text);
}

bool CMarkupGuard::HeldTextSureNotToFit(const xmlParserCtxt* parser, std::size_t written,
                                        std::size_t room) {
    if (written > room) {
        return true;
    }
    const xmlParserInputPtr input = parser->input;
    if (input == nullptr || input->cur == nullptr || input->end <= input->cur ||
        *input->cur == '<') {
        m_heldSteps = 0;
        return false;
    }
    constexpr std::size_t kStep = 1u << 20;
    const auto steps = static_cast<std::size_t>(input->end - input->cur) / kStep;
    // Scanning the held text for every small piece would take quadratic time. With 2.5 MiB held,
    // steps is 2 and the next scan waits for 3 MiB; below 1 MiB there is none.
    if (steps <= m_heldSteps) {
        m_heldSteps = steps;
        return false;
    }
    m_heldSteps = steps;
    std::size_t held = 0;
    // Up to a character reference, each byte that is not blank is at least
    // one of the text's.
    for (const xmlChar* at = input->cur; at < input->end && *at != '&'; ++at) {
        // With room 10 and 8 written, the third byte that is not blank makes 11 and settles it.
        if (!IsAsciiBlank(*at) && written + ++held > room) {
            return true;
        }
    }
    return false;
}

std::string CMarkupGuard::Refusal() const {
    // When both bounds are passed, the markup's size is the reason given.
    if (MarkupTooLarge()) {
        return "Error: the page is larger than " + std::to_string(kMaxMarkupBytes >> 20) + " MB";
    }
    if (TreeTooLarge()) {
        return "Error: the page is too large for its rules: its tree would take more than " +
               std::to_string(kMaxTreeCost >> 20) + " MB";
    }
    return {};
}
