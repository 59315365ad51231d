// SPDX-License-Identifier: MIT
// The charset a page is read in: a byte-order mark first, then the
// response's Content-Type, then the page's own declaration, else UTF-8 (with
// bytes that are not UTF-8 read as Windows-1252).
#pragma once

#include <string>

#include "fetch/text_encoding.h"

struct _xmlParserCtxt;

// Sets the parser up to read the page given the Content-Type's charset
// (empty for none) and the byte-order mark the body starts with. Returns the
// parser options to add: HTML_PARSE_IGNORE_ENC when the charset is settled,
// so that the page's own declaration is not heeded.
int SetUpDecoding(_xmlParserCtxt* parser, const std::string& headerCharset, Charset markCharset);
