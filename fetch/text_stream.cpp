// SPDX-License-Identifier: MIT
#include "fetch/text_stream.h"

#include <libxml/HTMLparser.h>

#include <cstring>
#include <string_view>

#include "fetch/html_elements.h"

namespace {

CTextStream& StreamOf(void* context) {
    return *static_cast<CTextStream*>(context);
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

void CTextStream::OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    StreamOf(context).Start(name != nullptr ? reinterpret_cast<const char*>(name) : "", attributes);
}
void CTextStream::OnEnd(void* context, const xmlChar* name) {
    StreamOf(context).End(name != nullptr ? reinterpret_cast<const char*>(name) : "");
}
void CTextStream::OnCharacters(void* context, const xmlChar* text, int length) {
    StreamOf(context).Characters(text, length);
}
void CTextStream::OnComment(void* context, const xmlChar*) {
    CTextStream& stream = StreamOf(context);
    if (stream.m_depth == 0) {
        stream.TopLevelNode();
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

// A comment or instruction at the top, outside any element: when it is the
// document's first node, later top-level elements become its siblings.
void CTextStream::TopLevelNode() {
    m_topLevelSeen = true;
}

void CTextStream::Start(const char* name, const unsigned char* const* attributes) {
    const int depth = m_depth++;
    if (m_outside > 0) {
        ++m_outside;
        return;
    }
    if (depth == 0) {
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
    const std::string_view element(name);
    const ElementKind kind = KindOfElement(element);
    // The title is looked for under every element but svg, shown or not.
    if (m_title > 0) {
        ++m_title;
    } else if (kind == ElementKind::kTitle && !m_titleFound && m_svg == 0) {
        m_titleFound = true;
        m_title = 1;
        m_aside = m_writer.SetLineAside();
    }
    if (element == "svg") {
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

void CTextStream::End(const char* name) {
    if (m_depth == 0) {
        return;
    }
    --m_depth;
    if (m_outside > 0) {
        --m_outside;
        return;
    }
    const std::string_view element(name);
    if (element == "svg" && m_svg > 0) {
        --m_svg;
    }
    if (m_title > 0 && --m_title == 0) {
        m_writer.PutLineInFront(m_aside);
    }
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    const ElementKind kind = KindOfElement(element);
    if (kind == ElementKind::kBlock || kind == ElementKind::kPre) {
        m_writer.EndLine();
    }
    if (kind == ElementKind::kPre && m_pre > 0) {
        --m_pre;
    }
}

void CTextStream::Characters(const unsigned char* text, int length) {
    if (length <= 0 || m_depth == 0 || m_outside > 0) {
        return;
    }
    if (m_title > 0) {
        m_writer.Text(text, static_cast<std::size_t>(length), false);
        return;
    }
    if (m_skip == 0) {
        m_writer.Text(text, static_cast<std::size_t>(length), m_pre > 0);
    }
}

void CTextStream::Finish() {
    while (m_depth > 0) {
        End("");
    }
    m_writer.EndLine();
}
