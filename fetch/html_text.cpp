// SPDX-License-Identifier: MIT
#include "fetch/html_text.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <pcre2.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "fetch/fetch_page.h"
#include "fetch/page_rules.h"
#include "platform/ascii_case.h"

namespace {

// XML_PARSE_HUGE lifts the parser's limit of 256 nested elements (old pages
// that never close their font tags go deeper); without it the parser stops
// there. The tree is walked without recursion.
constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | XML_PARSE_HUGE;

// Bounds the work of one rule on one page (libxml2 counts its steps).
constexpr unsigned long kXPathOperationLimit = 50'000'000;

// What the rules mark on a node, in its _private field (free for the
// application's use in libxml2).
constexpr std::uintptr_t kLeftOutMark = 1;
constexpr std::uintptr_t kWatchedMark = 2;

std::uintptr_t Marks(const xmlNode* node) {
    return reinterpret_cast<std::uintptr_t>(node->_private);
}
void AddMark(xmlNode* node, std::uintptr_t mark) {
    node->_private = reinterpret_cast<void*>(Marks(node) | mark);
}

enum class Kind { Inline, Block, Cell, Pre, Break, Dropped, Title };

Kind KindOf(const xmlChar* name) {
    static constexpr std::pair<std::string_view, Kind> kKinds[] = {
        {"address", Kind::Block},    {"article", Kind::Block},    {"aside", Kind::Block},
        {"blockquote", Kind::Block}, {"body", Kind::Block},       {"br", Kind::Break},
        {"caption", Kind::Block},    {"center", Kind::Block},     {"dd", Kind::Block},
        {"details", Kind::Block},    {"dialog", Kind::Block},     {"dir", Kind::Block},
        {"div", Kind::Block},        {"dl", Kind::Block},         {"dt", Kind::Block},
        {"fieldset", Kind::Block},   {"figcaption", Kind::Block}, {"figure", Kind::Block},
        {"footer", Kind::Block},     {"form", Kind::Block},       {"h1", Kind::Block},
        {"h2", Kind::Block},         {"h3", Kind::Block},         {"h4", Kind::Block},
        {"h5", Kind::Block},         {"h6", Kind::Block},         {"head", Kind::Block},
        {"header", Kind::Block},     {"hgroup", Kind::Block},     {"hr", Kind::Break},
        {"html", Kind::Block},       {"iframe", Kind::Dropped},   {"legend", Kind::Block},
        {"li", Kind::Block},         {"main", Kind::Block},       {"menu", Kind::Block},
        {"nav", Kind::Block},        {"noembed", Kind::Dropped},  {"noframes", Kind::Dropped},
        {"noscript", Kind::Dropped}, {"object", Kind::Dropped},   {"ol", Kind::Block},
        {"optgroup", Kind::Block},   {"option", Kind::Block},     {"p", Kind::Block},
        {"pre", Kind::Pre},          {"script", Kind::Dropped},   {"section", Kind::Block},
        {"style", Kind::Dropped},    {"summary", Kind::Block},    {"table", Kind::Block},
        {"tbody", Kind::Block},      {"td", Kind::Cell},          {"template", Kind::Dropped},
        {"tfoot", Kind::Block},      {"th", Kind::Cell},          {"thead", Kind::Block},
        {"title", Kind::Title},      {"tr", Kind::Block},         {"ul", Kind::Block},
    };
    if (name == nullptr) {
        return Kind::Inline;
    }
    const std::string_view wanted(reinterpret_cast<const char*>(name));
    for (const auto& [known, kind] : kKinds) {
        if (known == wanted) {
            return kind;
        }
    }
    return Kind::Inline;
}

bool IsAsciiBlank(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Whether an inline style hides the element: display:none or
// visibility:hidden, in any case and with any blanks.
bool StyleHides(const xmlChar* style) {
    std::string squeezed;
    for (const xmlChar* at = style; *at != 0; ++at) {
        if (!IsAsciiBlank(*at)) {
            squeezed += static_cast<char>(FoldAscii(*at));
        }
    }
    return squeezed.find("DISPLAY:NONE") != std::string::npos ||
           squeezed.find("VISIBILITY:HIDDEN") != std::string::npos;
}

bool HiddenElement(xmlNode* element) {
    if (xmlHasProp(element, reinterpret_cast<const xmlChar*>("hidden")) != nullptr) {
        return true;
    }
    xmlChar* style = xmlGetProp(element, reinterpret_cast<const xmlChar*>("style"));
    const bool hides = style != nullptr && StyleHides(style);
    xmlFree(style);
    return hides;
}

// The Windows-1252 characters of the bytes 0x80 to 0x9F, which Latin-1
// reads as control characters; 0 where Windows-1252 has none either.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Unicode character of a byte read as Windows-1252.
char16_t FromWindows1252(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F && kWindows1252High[c - 0x80] != 0) {
        return kWindows1252High[c - 0x80];
    }
    return c;
}

// The length of the well-formed UTF-8 sequence at at (a NUL-terminated
// text whose first byte is not ASCII), or 0 when there is none.
int Utf8Length(const xmlChar* at) {
    const unsigned char c = at[0];
    const auto continues = [&](int i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at[i] >= low && at[i] <= high;
    };
    if (c >= 0xC2 && c <= 0xDF) {
        return continues(1) ? 2 : 0;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        return continues(1, low, high) && continues(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
    }
    return 0;
}

// Writes the text into the caller's buffer line by line; a line that is
// blank or that the ignore expression matches is taken back at its end.
class TextWriter {
public:
    TextWriter(char* buffer, unsigned capacity, const pcre2_code* ignore)
        : m_buffer(buffer), m_room(capacity - 1), m_ignore(ignore) {
        if (ignore != nullptr) {
            m_match = pcre2_match_data_create_from_pattern(ignore, nullptr);
        }
    }
    ~TextWriter() { pcre2_match_data_free(m_match); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Text of the page, UTF-8. In pre, blanks are kept and a line feed
    // ends the line.
    void Text(const xmlChar* text, bool pre) {
        for (const xmlChar* at = text; *at != 0 && !Stopped(); ++at) {
            const unsigned char c = *at;
            if (pre && (c == '\n' || c == '\r')) {
                if (c == '\n') {
                    EndLine();
                }
                continue;
            }
            const bool nbsp = c == 0xC2 && at[1] == 0xA0;
            if (!pre && (IsAsciiBlank(c) || nbsp)) {
                m_blank = true;
                at += nbsp ? 1 : 0;
                continue;
            }
            Separate();
            if (c < 0x80) {
                Put(static_cast<char>(c));
                m_lineHasText = m_lineHasText || !IsAsciiBlank(c);
                continue;
            }
            const int length = Utf8Length(at);
            if (length == 0) {
                // Not UTF-8 (the parser passes a few such bytes on as they
                // came): read as Windows-1252, like the rest of such a page.
                PutCodePoint(FromWindows1252(c));
            } else if (c == 0xC2 && at[1] <= 0x9F) {
                PutCodePoint(FromWindows1252(at[1]));
            } else {
                for (int i = 0; i < length; ++i) {
                    Put(static_cast<char>(at[i]));
                }
                m_lineHasText = true;
            }
            at += length > 0 ? length - 1 : 0;
        }
    }

    // A table cell begins: a tab from the cell before it on the line.
    void Cell() {
        if (m_size > m_lineStart) {
            m_tab = true;
        }
    }

    void EndLine() {
        m_blank = false;
        m_tab = false;
        if (Stopped()) {
            return;
        }
        while (m_size > m_lineStart &&
               IsAsciiBlank(static_cast<unsigned char>(m_buffer[m_size - 1]))) {
            --m_size;
        }
        if (!m_lineHasText || Ignored()) {
            m_size = m_lineStart;
        } else {
            Put('\n');
            m_lineStart = m_size;
        }
        m_lineHasText = false;
    }

    bool Overflowed() const { return m_overflow; }
    // Why an ignore expression could not be applied, or empty.
    const std::string& MatchError() const { return m_matchError; }
    std::size_t Size() const { return m_size; }

private:
    bool Stopped() const { return m_overflow || !m_matchError.empty(); }

    void Separate() {
        if (m_size > m_lineStart && (m_tab || m_blank)) {
            Put(m_tab ? '\t' : ' ');
        }
        m_tab = false;
        m_blank = false;
    }

    void Put(char c) {
        if (m_size >= m_room) {
            m_overflow = true;
            return;
        }
        m_buffer[m_size++] = c;
    }

    void PutCodePoint(char16_t code) {
        if (code < 0x800) {
            Put(static_cast<char>(0xC0 | (code >> 6)));
        } else {
            Put(static_cast<char>(0xE0 | (code >> 12)));
            Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        }
        Put(static_cast<char>(0x80 | (code & 0x3F)));
        m_lineHasText = true;
    }

    bool Ignored() {
        if (m_ignore == nullptr || m_match == nullptr) {
            return false;
        }
        const int rc = pcre2_match(m_ignore, reinterpret_cast<PCRE2_SPTR>(m_buffer + m_lineStart),
                                   m_size - m_lineStart, 0, 0, m_match, nullptr);
        if (rc >= 0) {
            return true;
        }
        if (rc != PCRE2_ERROR_NOMATCH) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(rc, message, sizeof message);
            m_matchError = reinterpret_cast<const char*>(message);
        }
        return false;
    }

    char* m_buffer;
    std::size_t m_room;  // bytes of text the buffer takes before its NUL
    const pcre2_code* m_ignore;
    pcre2_match_data* m_match = nullptr;
    std::size_t m_size = 0;
    std::size_t m_lineStart = 0;
    bool m_lineHasText = false;
    bool m_blank = false;  // blanks stood here; one is written before more text
    bool m_tab = false;    // a cell ended here
    bool m_overflow = false;
    std::string m_matchError;
};

// The next node after node in document order within top; with
// skipChildren, past node's subtree. leave is called for every element
// whose subtree ends on the way.
template <typename Leave>
xmlNode* NextNode(xmlNode* node, xmlNode* top, bool skipChildren, Leave leave) {
    if (!skipChildren && node->children != nullptr && node->type != XML_ATTRIBUTE_NODE) {
        return node->children;
    }
    if (!skipChildren && node->type == XML_ELEMENT_NODE) {
        leave(node);
    }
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

// Writes the text of top's subtree. With explicitTop, top itself counts
// even when it is an element that is normally left out: a rule named it.
class TextWalk {
public:
    explicit TextWalk(TextWriter& writer) : m_writer(writer) {}

    void Run(xmlNode* top, bool explicitTop) {
        for (xmlNode* node = top; node != nullptr;) {
            const bool enter = Enter(node, explicitTop && node == top);
            node = NextNode(node, top, !enter, [this](xmlNode* left) { Leave(left); });
        }
    }

private:
    // False when node's subtree is passed over.
    bool Enter(xmlNode* node, bool named) {
        if ((Marks(node) & kLeftOutMark) != 0) {
            return false;
        }
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                m_writer.Text(node->content, m_pre > 0);
                return false;
            case XML_ATTRIBUTE_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE: {
                if (named) {
                    xmlChar* content = xmlNodeGetContent(node);
                    if (content != nullptr) {
                        m_writer.Text(content, false);
                    }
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
        const Kind kind = KindOf(node->name);
        if (!named && (kind == Kind::Dropped || kind == Kind::Title || HiddenElement(node))) {
            return false;
        }
        switch (kind) {
            case Kind::Block:
                m_writer.EndLine();
                break;
            case Kind::Pre:
                m_writer.EndLine();
                ++m_pre;
                break;
            case Kind::Cell:
                m_writer.Cell();
                break;
            case Kind::Break:
                m_writer.EndLine();
                return false;
            default:
                break;
        }
        return true;
    }

    void Leave(xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE) {
            return;
        }
        const Kind kind = KindOf(node->name);
        if (kind == Kind::Block || kind == Kind::Pre) {
            m_writer.EndLine();
        }
        if (kind == Kind::Pre && m_pre > 0) {
            --m_pre;
        }
    }

    TextWriter& m_writer;
    int m_pre = 0;
};

bool IsElementNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The page's title: the first title element outside any svg (whose titles
// are tooltips).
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

// The result of a compiled rule on the page; null with message set when it
// could not be evaluated.
xmlXPathObjectPtr Evaluate(xmlDocPtr document, xmlXPathCompExprPtr rule, std::string& message) {
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    if (context == nullptr) {
        message = "out of memory";
        return nullptr;
    }
    context->userData = &message;
    context->error = &KeepXPathError;
    context->opLimit = kXPathOperationLimit;
    // A relative path (".//p") starts at the page's root element.
    context->node = xmlDocGetRootElement(document);
    xmlXPathObjectPtr result = xmlXPathCompiledEval(rule, context);
    xmlXPathFreeContext(context);
    if (result == nullptr && message.empty()) {
        message = "it could not be evaluated";
    }
    return result;
}

bool HasMarkedAncestor(const xmlNode* node, std::uintptr_t mark) {
    for (const xmlNode* up = node->parent; up != nullptr; up = up->parent) {
        if ((Marks(up) & mark) != 0) {
            return true;
        }
    }
    return false;
}

bool IsTreeNode(const xmlNode* node) {
    // Namespace nodes of a node set are no xmlNode.
    return node != nullptr && node->type != XML_NAMESPACE_DECL;
}

}  // namespace

// Counts, as the parser reads them, the bytes of text outside the
// elements that are left out (and outside titles), blanks not counted: at
// most what the walk writes of the whole page. It sees the parser's events
// on their way to the tree builder.
struct HtmlTextCount {
    startElementSAXFunc startElement = nullptr;
    endElementSAXFunc endElement = nullptr;
    charactersSAXFunc characters = nullptr;
    int skipDepth = 0;  // elements open inside the outermost one left out
    unsigned long long bytes = 0;

    static HtmlTextCount& Of(void* parser) {
        return *static_cast<HtmlTextCount*>(static_cast<htmlParserCtxtPtr>(parser)->_private);
    }
    static bool Hides(const xmlChar* name, const xmlChar** attributes) {
        const Kind kind = KindOf(name);
        if (kind == Kind::Dropped || kind == Kind::Title) {
            return true;
        }
        for (const xmlChar** at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
            const auto* attribute = reinterpret_cast<const char*>(at[0]);
            if (std::strcmp(attribute, "hidden") == 0 ||
                (std::strcmp(attribute, "style") == 0 && at[1] != nullptr && StyleHides(at[1]))) {
                return true;
            }
        }
        return false;
    }
    static void Start(void* parser, const xmlChar* name, const xmlChar** attributes) {
        HtmlTextCount& count = Of(parser);
        count.startElement(parser, name, attributes);
        if (count.skipDepth > 0 || Hides(name, attributes)) {
            ++count.skipDepth;
        }
    }
    static void End(void* parser, const xmlChar* name) {
        HtmlTextCount& count = Of(parser);
        count.endElement(parser, name);
        if (count.skipDepth > 0) {
            --count.skipDepth;
        }
    }
    static void Characters(void* parser, const xmlChar* text, int length) {
        HtmlTextCount& count = Of(parser);
        count.characters(parser, text, length);
        if (count.skipDepth > 0) {
            return;
        }
        for (int i = 0; i < length; ++i) {
            const bool nbsp = text[i] == 0xC2 && i + 1 < length && text[i + 1] == 0xA0;
            if (nbsp) {
                ++i;
            } else if (!IsAsciiBlank(text[i])) {
                ++count.bytes;
            }
        }
    }
};

CHtmlText::CHtmlText(const std::string& charset, unsigned textRoom) : m_textRoom(textRoom) {
    InitHtmlLibrary();
    m_parser =
        htmlCreatePushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_NONE);
    if (m_parser == nullptr) {
        return;
    }
    if (m_textRoom != 0 && m_parser->sax != nullptr) {
        m_count = std::make_unique<HtmlTextCount>();
        m_count->startElement = m_parser->sax->startElement;
        m_count->endElement = m_parser->sax->endElement;
        m_count->characters = m_parser->sax->characters;
        m_parser->_private = m_count.get();
        m_parser->sax->startElement = &HtmlTextCount::Start;
        m_parser->sax->endElement = &HtmlTextCount::End;
        m_parser->sax->characters = &HtmlTextCount::Characters;
    }
    // Read as UTF-8 until the page declares otherwise or a byte is not
    // UTF-8. (Left to itself, the parser would read an undeclared page that
    // is not plain ASCII as Latin-1 from its first such byte on.)
    m_parser->charset = XML_CHAR_ENCODING_UTF8;
    int options = kParseOptions;
    if (!charset.empty()) {
        // The Content-Type's charset wins over the page's own declaration.
        // UTF-8 is what the parser reads anyway, falling back for bytes that
        // are not; any other charset it knows is read through its decoder.
        const bool utf8 = EqualsNoCase(charset, "utf-8") || EqualsNoCase(charset, "utf8");
        xmlCharEncodingHandlerPtr decoder =
            utf8 ? nullptr : xmlFindCharEncodingHandler(charset.c_str());
        if (decoder != nullptr) {
            xmlSwitchToEncoding(m_parser, decoder);
        }
        if (utf8 || decoder != nullptr) {
            options |= HTML_PARSE_IGNORE_ENC;
        }
    }
    htmlCtxtUseOptions(m_parser, options);
}

CHtmlText::~CHtmlText() {
    if (m_parser != nullptr) {
        xmlFreeDoc(m_parser->myDoc);
        m_parser->myDoc = nullptr;
        htmlFreeParserCtxt(m_parser);
    }
}

// More markup than kMaxMarkupBytes is not parsed: the tree grows with the
// page.
bool CHtmlText::Feed(const char* piece, unsigned length) {
    m_fed += length;
    if (m_parser == nullptr || m_fed > kMaxMarkupBytes) {
        return false;
    }
    InitHtmlLibrary();
    htmlParseChunk(m_parser, piece, static_cast<int>(length), 0);
    return m_count == nullptr || !TextSureNotToFit();
}

bool CHtmlText::TextSureNotToFit() {
    if (m_count->bytes > m_textRoom) {
        return true;
    }
    // Text the parser holds back until the next '<' or '&' (neither is in
    // it, so its bytes are the text's own): looked at once for each MiB it
    // grows, so a page of text without tags cannot grow the parser's
    // buffer far beyond the room.
    const xmlParserInputPtr input = m_parser->input;
    if (m_count->skipDepth != 0 || input == nullptr || input->cur == nullptr ||
        input->end <= input->cur || *input->cur == '<') {
        m_pendingSteps = 0;
        return false;
    }
    constexpr std::size_t kStep = 1u << 20;
    const auto steps = static_cast<std::size_t>(input->end - input->cur) / kStep;
    if (steps <= m_pendingSteps) {
        m_pendingSteps = steps;
        return false;
    }
    m_pendingSteps = steps;
    unsigned long long held = 0;
    for (const xmlChar* at = input->cur; at < input->end; ++at) {
        if (!IsAsciiBlank(*at) && m_count->bytes + ++held > m_textRoom) {
            return true;
        }
    }
    return false;
}

int CHtmlText::Finish(const CCompiledPageRules& rules, char* buffer, unsigned capacity,
                      unsigned& length, std::string& error) {
    if (m_parser == nullptr || capacity == 0) {
        return kFetchNoRoom;
    }
    InitHtmlLibrary();
    htmlParseChunk(m_parser, nullptr, 0, 1);
    // A parser that stopped early (bytes its decoder cannot convert) would
    // give the text before them as if it were the page's.
    if (m_parser->instate != XML_PARSER_EOF || m_parser->disableSAX != 0) {
        error = "Error: the page could not be read to its end";
        if (m_parser->errNo == XML_ERR_INVALID_ENCODING) {
            error += ": it holds bytes its charset does not have";
        }
        return kFetchFailed;
    }
    xmlDocPtr document = m_parser->myDoc;
    xmlNode* root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;

    if (rules.LeaveOut() != nullptr && document != nullptr) {
        std::string message;
        xmlXPathObjectPtr left = Evaluate(document, rules.LeaveOut(), message);
        if (left == nullptr) {
            error = rules.Named(RuleField::LeaveOut) + " could not be applied: " + message;
            return kFetchFailed;
        }
        rules.NoteMatches(RuleField::LeaveOut, left);
        if (left->type == XPATH_NODESET && left->nodesetval != nullptr) {
            for (int i = 0; i < left->nodesetval->nodeNr; ++i) {
                xmlNode* node = left->nodesetval->nodeTab[i];
                if (IsTreeNode(node)) {
                    AddMark(node, kLeftOutMark);
                }
            }
        }
        xmlXPathFreeObject(left);
    }

    TextWriter writer(buffer, capacity, rules.IgnoreLines());
    TextWalk walk(writer);
    if (rules.WatchOnly() != nullptr) {
        std::string message;
        xmlXPathObjectPtr watched =
            document != nullptr ? Evaluate(document, rules.WatchOnly(), message) : nullptr;
        if (watched == nullptr && !message.empty()) {
            error = rules.Named(RuleField::WatchOnly) + " could not be applied: " + message;
            return kFetchFailed;
        }
        const bool nodes = watched != nullptr && watched->type == XPATH_NODESET;
        const int count = nodes && watched->nodesetval != nullptr ? watched->nodesetval->nodeNr : 0;
        rules.NoteMatches(RuleField::WatchOnly, watched);
        if (watched == nullptr || (nodes && count == 0)) {
            xmlXPathFreeObject(watched);
            error = rules.NothingMatches();
            return kFetchFailed;
        }
        if (!nodes) {
            // A number, string or boolean: its value is the text.
            xmlChar* value = xmlXPathCastToString(watched);
            writer.Text(value, false);
            writer.EndLine();
            xmlFree(value);
        } else {
            xmlNodeSetPtr set = watched->nodesetval;
            xmlXPathNodeSetSort(set);
            for (int i = 0; i < count; ++i) {
                if (IsTreeNode(set->nodeTab[i])) {
                    AddMark(set->nodeTab[i], kWatchedMark);
                }
            }
            for (int i = 0; i < count; ++i) {
                xmlNode* node = set->nodeTab[i];
                // A node inside another watched one is written with it; one
                // that is left out, or inside such a one, not at all.
                if (!IsTreeNode(node) || HasMarkedAncestor(node, kWatchedMark | kLeftOutMark)) {
                    continue;
                }
                writer.EndLine();
                walk.Run(node, true);
                writer.EndLine();
            }
        }
        xmlXPathFreeObject(watched);
    } else if (root != nullptr) {
        if (xmlNode* title = FindTitle(root); title != nullptr) {
            xmlChar* text = xmlNodeGetContent(title);
            if (text != nullptr) {
                writer.Text(text, false);
            }
            xmlFree(text);
            writer.EndLine();
        }
        walk.Run(root, false);
    }
    writer.EndLine();
    if (!writer.MatchError().empty()) {
        error =
            rules.Named(RuleField::IgnoreLines) + " could not be applied: " + writer.MatchError();
        return kFetchFailed;
    }
    if (writer.Overflowed()) {
        return kFetchNoRoom;
    }
    length = static_cast<unsigned>(writer.Size());
    buffer[length] = '\0';
    return kFetchOk;
}

std::string ContentTypeCharset(const std::string& rawHeaders) {
    std::string charset;
    std::size_t start = 0;
    while (start < rawHeaders.size()) {
        std::size_t end = rawHeaders.find('\n', start);
        if (end == std::string::npos) {
            end = rawHeaders.size();
        }
        std::string_view line(rawHeaders.data() + start, end - start);
        start = end + 1;
        if (!StartsWithNoCase(line, "content-type:")) {
            continue;
        }
        // The last Content-Type counts; one without a charset names none.
        charset.clear();
        std::string folded;
        for (const char c : line) {
            folded += static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
        }
        const std::size_t at = folded.find("CHARSET=");
        if (at == std::string::npos) {
            continue;
        }
        std::size_t from = at + 8;
        std::size_t to = from;
        if (from < line.size() && (line[from] == '"' || line[from] == '\'')) {
            const char quote = line[from++];
            to = line.find(quote, from);
            to = to == std::string_view::npos ? line.size() : to;
        } else {
            while (to < line.size() && line[to] != ';' &&
                   !IsAsciiBlank(static_cast<unsigned char>(line[to]))) {
                ++to;
            }
        }
        charset = line.substr(from, to - from);
    }
    return charset;
}
