// SPDX-License-Identifier: MIT
#include "fetch/page_decoding.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

int SetUpDecoding(xmlParserCtxt* parser, const std::string& headerCharset, Charset markCharset) {
    // Read as UTF-8 until the page declares otherwise or a byte is not
    // UTF-8. (Left to itself, the parser would read an undeclared page that
    // is not plain ASCII as Latin-1 from its first such byte on.)
    parser->charset = XML_CHAR_ENCODING_UTF8;
    if (markCharset == Charset::kUnknown && headerCharset.empty()) {
        return 0;
    }
    const Charset charset =
        markCharset != Charset::kUnknown ? markCharset : CharsetOfLabel(headerCharset);
    if (charset == Charset::kUtf8) {
        // What the parser reads anyway, falling back for bytes that are not.
        return HTML_PARSE_IGNORE_ENC;
    }
    // Windows-1252 goes to libxml2's own Latin-1 decoder (the writer turns
    // the control characters it gives for 0x80 to 0x9F into Windows-1252's),
    // not to iconv, whose Windows-1252 stops the page at the five bytes it
    // leaves undefined.
    const char* name = charset == Charset::kWindows1252 ? "ISO-8859-1"
                       : charset == Charset::kUtf16Le   ? "UTF-16LE"
                       : charset == Charset::kUtf16Be   ? "UTF-16BE"
                                                        : headerCharset.c_str();
    xmlCharEncodingHandlerPtr decoder = xmlFindCharEncodingHandler(name);
    if (decoder == nullptr) {
        return 0;  // a charset no decoder knows: as if none were named
    }
    xmlSwitchToEncoding(parser, decoder);
    return HTML_PARSE_IGNORE_ENC;
}
