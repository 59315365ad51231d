// SPDX-License-Identifier: MIT
// The charset a response's Content-Type names: a pure parse of header text.
#pragma once

#include <string>
#include <string_view>

// The charset parameter of one Content-Type value ("text/html;
// charset=utf-8"), without quotes; empty when it names none.
std::string CharsetOfContentType(std::string_view value);

// The charset of the last Content-Type header in raw response headers (one
// header a line, as received): a later Content-Type without a charset names
// none, whatever an earlier one said. Empty when there is none.
std::string ContentTypeCharset(std::string_view rawHeaders);
