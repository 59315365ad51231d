// SPDX-License-Identifier: MIT
#include "fetch/text_stream.h"

#include <libxml/HTMLparser.h>

#include <cstring>
#include <string_view>

namespace {

CTextStream& StreamOf(void* context) {
    return *static_cast<CTextStream*>(context);
}

// The name the tree gives an element: "svg:svg" is an svg, as the tree
// builder splits off what stands before the first colon.
std::string_view LocalName(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) {
        return name;
    }
    return name.substr(colon + 1);
}

}  // namespace

void CTextStream::InstallHandlers(htmlSAXHandler& handlers) {
    std::memset(&handlers, 0, sizeof handlers);
    handlers.initialized = 1;
    handlers.startElement = &OnStart;
    handlers.endElement = &OnEnd;
    handlers.characters = &OnCharacters;
    handlers.cdataBlock = &OnCharacters;
    handlers.comment = &OnComment;
    handlers.processingInstruction = &OnInstruction;
    handlers.internalSubset = &OnDoctype;
}

// The parser ends an element without telling when its start tag has no
// '>': the tree builder's node is popped with the parser's own. Such
// elements end here before the next event, as they did in the tree.
void CTextStream::CloseUnreported(std::size_t pushed) {
    m_runCut = false;
    if (m_parser == nullptr || m_parser->nameNr < 0) {
        return;
    }
    while (!m_open.empty() && m_open.size() + pushed > static_cast<std::size_t>(m_parser->nameNr)) {
        End();
    }
}

void CTextStream::OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    CTextStream& stream = StreamOf(context);
    stream.CloseUnreported(1);  // the parser has pushed this one already
    stream.Start(name != nullptr ? reinterpret_cast<const char*>(name) : "", attributes);
}
void CTextStream::OnEnd(void* context, const xmlChar*) {
    CTextStream& stream = StreamOf(context);
    stream.CloseUnreported(0);  // the parser pops this one after the call
    if (!stream.m_open.empty()) {
        stream.End();
    }
}
void CTextStream::OnCharacters(void* context, const xmlChar* text, int length) {
    CTextStream& stream = StreamOf(context);
    const bool cut = stream.m_runCut;
    stream.CloseUnreported(0);
    stream.m_runCut = cut;
    stream.Characters(text, length);
}
void CTextStream::OnComment(void* context, const xmlChar*) {
    CTextStream& stream = StreamOf(context);
    stream.CloseUnreported(0);
    // A comment at the top that comes first makes later top-level elements
    // its siblings.
    if (stream.m_open.empty()) {
        stream.m_topLevelSeen = true;
    }
}
void CTextStream::OnInstruction(void* context, const xmlChar*, const xmlChar*) {
    OnComment(context, nullptr);
}
void CTextStream::OnDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    // The tree puts the doctype first of the document's children, so any
    // top-level element after the first is its sibling, which the walk of
    // the first one never reaches.
    CTextStream& stream = StreamOf(context);
    stream.m_topLevelSeen = true;
    stream.m_laterRootsInside = false;
}

void CTextStream::Start(const char* name, const unsigned char* const* attributes) {
    const std::string_view element = LocalName(name);
    const ElementKind kind = KindOfElement(element);
    const bool top = m_open.empty();
    m_open.push_back({kind, element == "svg"});
    if (m_outside > 0) {
        ++m_outside;
        return;
    }
    if (top) {
        if (!m_rootSeen) {
            // The tree's root element. When it is the document's first
            // node, the tree hangs any later top-level element under it.
            m_rootSeen = true;
            m_laterRootsInside = !m_topLevelSeen;
            m_topLevelSeen = true;
        } else if (!m_laterRootsInside) {
            ++m_outside;
            return;
        }
    }
    // The title is looked for under every element but svg, shown or not.
    if (m_title > 0) {
        ++m_title;
    } else if (kind == ElementKind::kTitle && !m_titleFound && m_svg == 0) {
        m_titleFound = true;
        m_title = 1;
        m_aside = m_writer.SetLineAside();
    }
    if (m_open.back().svg) {
        ++m_svg;
    }
    if (m_skip > 0) {
        ++m_skip;
        return;
    }
    if (kind == ElementKind::kDropped || kind == ElementKind::kTitle ||
        AttributesHide(attributes)) {
        m_skip = 1;
        return;
    }
    switch (kind) {
        case ElementKind::kBlock:
            m_writer.EndLine();
            break;
        case ElementKind::kPre:
            m_writer.EndLine();
            ++m_pre;
            break;
        case ElementKind::kCell:
            m_writer.Cell();
            break;
        case ElementKind::kBreak:
            // Its children, if any, are passed over.
            m_writer.EndLine();
            m_skip = 1;
            break;
        default:
            break;
    }
}

void CTextStream::End() {
    const Open element = m_open.back();
    m_open.pop_back();
    if (m_outside > 0) {
        --m_outside;
        return;
    }
    if (element.svg && m_svg > 0) {
        --m_svg;
    }
    if (m_title > 0 && --m_title == 0) {
        m_writer.PutLineInFront(m_aside);
    }
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    if (element.kind == ElementKind::kBlock || element.kind == ElementKind::kPre) {
        m_writer.EndLine();
    }
    if (element.kind == ElementKind::kPre && m_pre > 0) {
        --m_pre;
    }
}

void CTextStream::Characters(const unsigned char* text, int length) {
    if (length <= 0 || m_open.empty() || m_outside > 0 || m_runCut) {
        return;
    }
    // The tree joins the pieces of a run of text into one node, which ends
    // at a NUL for whoever reads it.
    if (const void* nul = std::memchr(text, 0, static_cast<std::size_t>(length)); nul != nullptr) {
        m_runCut = true;
        length = static_cast<int>(static_cast<const unsigned char*>(nul) - text);
    }
    if (m_title > 0) {
        m_writer.Text(text, static_cast<std::size_t>(length), false);
    } else if (m_skip == 0) {
        m_writer.Text(text, static_cast<std::size_t>(length), m_pre > 0);
    }
}

void CTextStream::Finish() {
    while (!m_open.empty()) {
        End();
    }
    m_writer.EndLine();
}
