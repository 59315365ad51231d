// SPDX-License-Identifier: MIT
// The page text straight from libxml2's HTML parser as it reads, without a
// tree: its events drive the same writer, and lay the text out exactly as
// the tree walk (text_walk.h) does over the tree those events would build.
// Memory stays that of the parser's window on the markup, whatever the
// page's size.
#pragma once

#include <vector>

#include "fetch/html_elements.h"
#include "fetch/text_writer.h"

struct _xmlSAXHandler;
struct _xmlParserCtxt;

class CTextStream {
public:
    explicit CTextStream(CTextWriter& writer) : m_writer(writer) {}

    // The parser's handlers; their user data must be this stream.
    static void InstallHandlers(_xmlSAXHandler& handlers);
    // The parser that calls them, whose stack of open elements this one
    // follows.
    void Follow(const _xmlParserCtxt* parser) { m_parser = parser; }

    // Inside an element whose text is never shown, or past the end of the
    // page: text the parser holds back now is not the page's. (Text before
    // the first element is: the parser puts it in the body.)
    bool SkippingText() const {
        return m_skip > 0 || m_outside > 0 || (m_open.empty() && m_rootSeen);
    }
    // Ends what is still open once the parser is done.
    void Finish();

private:
    struct Open {
        ElementKind kind;
        bool svg;
    };

    void CloseUnreported(std::size_t pushed);
    void Start(const char* name, const unsigned char* const* attributes);
    void End();
    void Characters(const unsigned char* text, int length);

    static void OnStart(void* context, const unsigned char* name, const unsigned char** attributes);
    static void OnEnd(void* context, const unsigned char* name);
    static void OnCharacters(void* context, const unsigned char* text, int length);
    static void OnComment(void* context, const unsigned char* text);
    static void OnInstruction(void* context, const unsigned char* target,
                              const unsigned char* data);
    static void OnDoctype(void* context, const unsigned char* name, const unsigned char* publicId,
                          const unsigned char* systemId);

    CTextWriter& m_writer;
    const _xmlParserCtxt* m_parser = nullptr;
    std::vector<Open> m_open;  // the elements open, outermost first
    int m_skip = 0;            // elements open inside the outermost one passed over
    int m_outside = 0;         // elements open inside a top-level one the tree leaves out
    int m_pre = 0;             // pre elements open
    bool m_rootSeen = false;
    bool m_topLevelSeen = false;      // a first node at the top: the doctype, a comment, an element
    bool m_laterRootsInside = false;  // later top-level elements hang under the first
    // The title: the first title element outside any svg.
    bool m_titleFound = false;
    int m_title = 0;  // elements open inside it, itself included
    int m_svg = 0;    // svg elements open
    CTextWriter::AsideLine m_aside;
    bool m_runCut = false;  // the run of text went past a NUL
};
