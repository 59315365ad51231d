// SPDX-License-Identifier: MIT
#include "fetch/text_walk.h"

#include <libxml/tree.h>

#include <cstring>
#include <string_view>

#include "fetch/html_elements.h"
#include "fetch/text_writer.h"

namespace {

// The marks are bits stored in the _private pointer itself, a field libxml2 leaves to the
// application. It is never followed as an address, and nothing else may be kept there while marks
// are in use. A null pointer reads as no marks.
std::uintptr_t Marks(const xmlNode* node) {
    return reinterpret_cast<std::uintptr_t>(node->_private);
}

ElementKind KindOf(const xmlNode* node) {
    return node->name != nullptr ? KindOfElement(reinterpret_cast<const char*>(node->name))
                                 : ElementKind::kInline;
}

// The mere presence of the hidden attribute counts, whatever its value, so hidden="false" hides
// too.
bool HiddenElement(xmlNode* element) {
    if (xmlHasProp(element, reinterpret_cast<const xmlChar*>("hidden")) != nullptr) {
        return true;
    }
    // xmlGetProp returns a copy that the caller owns, so the style is judged before it is freed.
    xmlChar* style = xmlGetProp(element, reinterpret_cast<const xmlChar*>("style"));
    const bool hides = style != nullptr && StyleHides(reinterpret_cast<const char*>(style));
    xmlFree(style);
    return hides;
}

void WriteContent(const xmlChar* text, CTextWriter& writer, bool pre) {
    if (text != nullptr) {
        writer.Text(text, std::strlen(reinterpret_cast<const char*>(text)), pre);
    }
}

// The next node after node in document order within top; with
// skipChildren, past node's subtree. leave is called for every element
// whose subtree ends on the way.
template <typename Leave>
xmlNode* NextNode(xmlNode* node, xmlNode* top, bool skipChildren, Leave leave) {
    // An attribute's children hold its value rather than page content, so the walk does not go
    // down into them.
    if (!skipChildren && node->children != nullptr && node->type != XML_ATTRIBUTE_NODE) {
        return node->children;
    }
    // An element entered but childless is left right here, since no child will climb back to it.
    // One that was passed over gets no leave call.
    if (!skipChildren && node->type == XML_ELEMENT_NODE) {
        leave(node);
    }
    // Stopping at top keeps its siblings out of the walk. After the text in <div><p>a</p></div>,
    // with the div as top, the climb leaves the p, then the div, and ends.
    while (node != top) {
        if (node->next != nullptr) {
            return node->next;
        }
        node = node->parent;
        if (node == nullptr) {
            return nullptr;
        }
        leave(node);
    }
    return nullptr;
}

// Walks without recursion, so deep nesting does not use up the call stack. Leave runs for just
// those elements where Enter returned true; m_pre stays balanced only as long as that holds.
class TextWalk {
public:
    explicit TextWalk(CTextWriter& writer) : m_writer(writer) {}

    // Only top itself can count as named; everything below it follows the usual rules for hidden
    // and dropped elements.
    void Run(xmlNode* top, bool explicitTop) {
        for (xmlNode* node = top; node != nullptr;) {
            const bool enter = Enter(node, explicitTop && node == top);
            node = NextNode(node, top, !enter, [this](xmlNode* left) { Leave(left); });
        }
    }

private:
    // False when node's subtree is passed over.
    bool Enter(xmlNode* node, bool named) {
        // Tested first, so a left-out node stays out even when it was named as the top.
        if ((Marks(node) & kLeftOutMark) != 0) {
            return false;
        }
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                WriteContent(node->content, m_writer, m_pre > 0);
                return false;
            case XML_ATTRIBUTE_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE: {
                // These have text to show only when named themselves, as when a rule selects an
                // attribute; met on the way through a page, they write nothing.
                if (named) {
                    xmlChar* content = xmlNodeGetContent(node);
                    WriteContent(content, m_writer, false);
                    xmlFree(content);
                }
                return false;
            }
            case XML_ELEMENT_NODE:
                break;
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE:
                return true;
            default:
                return false;
        }
        const ElementKind kind = KindOf(node);
        // Naming an element waives these tests, so a title or a hidden element can be written when
        // it is the explicit top.
        if (!named &&
            (kind == ElementKind::kDropped || kind == ElementKind::kTitle || HiddenElement(node))) {
            return false;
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
                m_writer.EndLine();
                // Returning false passes over any children and also means no Leave call, so a
                // break ends the line once.
                return false;
            default:
                break;
        }
        return true;
    }

    // The climb can also reach the document node, which has no layout of its own, hence the type
    // test.
    void Leave(xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE) {
            return;
        }
        const ElementKind kind = KindOf(node);
        if (kind == ElementKind::kBlock || kind == ElementKind::kPre) {
            m_writer.EndLine();
        }
        if (kind == ElementKind::kPre && m_pre > 0) {
            --m_pre;
        }
    }

    CTextWriter& m_writer;
    // A count rather than a flag, because pre elements can nest and the outer one still holds
    // after the inner one ends.
    int m_pre = 0;
};

bool IsElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// Takes the first title in document order but skips svg subtrees, whose title elements describe
// drawings and not the page.
xmlNode* FindTitle(xmlNode* root) {
    for (xmlNode* node = root; node != nullptr;) {
        const bool svg = IsElementNamed(node, "svg");
        if (IsElementNamed(node, "title")) {
            return node;
        }
        node = NextNode(node, root, svg, [](xmlNode*) {});
    }
    return nullptr;
}

}  // namespace

// Adds the bits to those already set, so different marks can share a node.
void AddMark(xmlNode* node, std::uintptr_t mark) {
    node->_private = reinterpret_cast<void*>(Marks(node) | mark);
}

// Starts at the parent, so a mark on node itself does not count. An attribute's parent is its
// element, so this works for attributes as well.
bool HasMarkedAncestor(const xmlNode* node, std::uintptr_t mark) {
    for (const xmlNode* up = node->parent; up != nullptr; up = up->parent) {
        if ((Marks(up) & mark) != 0) {
            return true;
        }
    }
    return false;
}

// Each call starts with a pre count of zero, so only pre elements from top downwards matter. The
// last line is not ended here if the text stops in inline content. A null top writes nothing.
void WriteTreeText(xmlNode* top, bool explicitTop, CTextWriter& writer) {
    TextWalk(writer).Run(top, explicitTop);
}

// The walk passes over title elements unless one is named, so the title is written separately
// here. Ending the line keeps it apart from whatever text follows.
void WriteTitleLine(xmlNode* root, CTextWriter& writer) {
    if (xmlNode* title = FindTitle(root); title != nullptr) {
        xmlChar* text = xmlNodeGetContent(title);
        WriteContent(text, writer, false);
        xmlFree(text);
        writer.EndLine();
    }
}
