// SPDX-License-Identifier: MIT
#include "fetch/text_writer.h"

// Has to stand before pcre2.h is included: it makes names such as pcre2_match mean the 8-bit
// functions, whose types the header declares by name.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <string_view>

#include "fetch/html_elements.h"
#include "fetch/text_encoding.h"

CTextWriter::CTextWriter(char* buffer, unsigned capacity, const pcre2_code* ignore)
    : m_buffer(buffer), m_room(capacity > 0 ? capacity - 1 : 0), m_ignore(ignore) {
    if (ignore != nullptr) {
        m_match = pcre2_match_data_create_from_pattern(ignore, nullptr);
    }
    // Without room even for the NUL the writer starts out stopped. A capacity of 1 still takes an
    // empty text and overflows at the first byte put.
    m_overflow = capacity == 0;
}

CTextWriter::~CTextWriter() {
    pcre2_match_data_free(m_match);
}

void CTextWriter::Text(const unsigned char* text, std::size_t length, bool pre) {
    const unsigned char* const end = text + length;
    for (const unsigned char* at = text; at < end && *at != 0 && !Stopped(); ++at) {
        const unsigned char c = *at;
        // A carriage return in pre is dropped, so CR LF ends one line, not two.
        if (pre && (c == '\n' || c == '\r')) {
            if (c == '\n') {
                EndLine();
            }
            continue;
        }
        const bool nbsp = c == 0xC2 && at + 1 < end && at[1] == 0xA0;
        if (!pre && (IsAsciiBlank(c) || nbsp)) {
            // Only noted here. Separate writes the blank once more text follows, so blanks at
            // either end of a line leave nothing behind.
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
        const std::size_t sequence = Utf8SequenceLength(std::string_view(
            reinterpret_cast<const char*>(at), static_cast<std::size_t>(end - at)));
        if (sequence == 0) {
            // Not UTF-8 (the parser passes a few such bytes on as they
            // came): read as Windows-1252, like the rest of such a page.
            PutCodePoint(FromWindows1252(c));
        } else if (c == 0xC2 && at[1] <= 0x9F) {
            // A control character from a Latin-1 decoder: the page's
            // Windows-1252 byte.
            PutCodePoint(FromWindows1252(at[1]));
        } else {
            for (std::size_t i = 0; i < sequence; ++i) {
                Put(static_cast<char>(at[i]));
            }
            m_lineHasText = true;
        }
        // The loop's own ++at takes the last byte of the sequence; a byte that is not UTF-8 is
        // passed alone.
        at += sequence > 0 ? sequence - 1 : 0;
    }
}

void CTextWriter::Cell() {
    if (m_size > m_lineStart) {
        m_tab = true;
    }
}

void CTextWriter::EndLine() {
    m_blank = false;
    m_tab = false;
    if (Stopped()) {
        return;
    }
    // Blanks written in pre may still end the line. They go before Ignored runs, so the expression
    // sees the line without them.
    while (m_size > m_lineStart && IsAsciiBlank(static_cast<unsigned char>(m_buffer[m_size - 1]))) {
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

CTextWriter::AsideLine CTextWriter::SetLineAside() {
    const AsideLine aside{m_size, m_lineStart, m_lineHasText, m_blank, m_tab};
    // With the line start moved up to the end of the text, EndLine can trim or take back only what
    // is written from here on.
    m_lineStart = m_size;
    m_lineHasText = false;
    m_blank = false;
    m_tab = false;
    return aside;
}

void CTextWriter::PutLineInFront(const AsideLine& aside) {
    EndLine();
    if (Stopped()) {
        return;
    }
    // With "A\nfoo" set aside at 5, its line starting at 2, a new line "T\n" gives moved = 2. The
    // rotation makes "T\nA\nfoo", and the open line now starts at 4. If EndLine took the new line
    // back, moved is 0 and nothing shifts.
    const std::size_t moved = m_size - aside.at;
    std::rotate(m_buffer, m_buffer + aside.at, m_buffer + m_size);
    m_lineStart = aside.lineStart + moved;
    m_lineHasText = aside.lineHasText;
    m_blank = aside.blank;
    m_tab = aside.tab;
}

void CTextWriter::Separate() {
    // At the start of a line neither is written; where both are due, the tab stands for both.
    if (m_size > m_lineStart && (m_tab || m_blank)) {
        Put(m_tab ? '\t' : ' ');
    }
    m_tab = false;
    m_blank = false;
}

void CTextWriter::Put(char c) {
    if (m_size >= m_room) {
        m_overflow = true;
        return;
    }
    m_buffer[m_size++] = c;
}

// A character from 0x80 up, as UTF-8.
void CTextWriter::PutCodePoint(char16_t code) {
    // Two bytes reach up to 0x7FF, three cover the rest of char16_t: 0x20AC becomes E2 82 AC.
    if (code < 0x800) {
        Put(static_cast<char>(0xC0 | (code >> 6)));
    } else {
        Put(static_cast<char>(0xE0 | (code >> 12)));
        Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    Put(static_cast<char>(0x80 | (code & 0x3F)));
    m_lineHasText = true;
}

bool CTextWriter::Ignored() {
    if (m_ignore == nullptr || m_match == nullptr) {
        return false;
    }
    const int rc = pcre2_match(m_ignore, reinterpret_cast<PCRE2_SPTR>(m_buffer + m_lineStart),
                               m_size - m_lineStart, 0, 0, m_match, nullptr);
    if (rc >= 0) {
        return true;
    }
    // Storing the message makes Stopped true, which ends the loop in Text and any later EndLine.
    if (rc != PCRE2_ERROR_NOMATCH) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        m_matchError = reinterpret_cast<const char*>(message);
    }
    return false;
}
