// SPDX-License-Identifier: MIT
// The pieces of a body as the markup filter reads them. A body is handed on
// piece for piece as it arrives, unchanged, unless it begins with a UTF-16LE
// or UTF-16BE byte-order mark: such a body is decoded to UTF-8 (the mark
// itself is no text; a surrogate pair becomes one character, a lone
// surrogate or an odd last byte U+FFFD) and handed on in lines cut as the
// HTTP layer cuts a body (after a line feed, or after kLineLimit bytes), so
// that the filter reads it as it reads the same page sent as UTF-8. A code
// unit or a surrogate pair may be split between pieces; what is carried
// from one piece to the next is at most one line.
#pragma once

#include <cstddef>

class CBodyLines {
public:
    // Takes one line: length bytes at line, followed by a NUL; it may rewrite
    // them in place. Returns false to stop reading.
    using LineSink = bool (*)(void* context, char* line, unsigned length);
    // The longest line a decoded body is handed on in.
    static constexpr unsigned kLineLimit = 1023;

    CBodyLines(LineSink sink, void* context) : m_sink(sink), m_context(context) {}
    CBodyLines(const CBodyLines&) = delete;
    CBodyLines& operator=(const CBodyLines&) = delete;

    // Forgets the body read so far: the next piece is a body's first.
    void Restart();
    // Takes the next piece of the body (length bytes followed by a NUL, which
    // may be rewritten in place). False once the sink has said stop.
    bool Feed(char* piece, unsigned length);
    // The body has ended: hands on what is still held. False when the sink
    // said stop.
    bool Finish();

private:
    enum class Mode { kFirstBytes, kAsSent, kUtf16Le, kUtf16Be };

    bool HandOnHeldByte();
    bool DecodeBytes(const char* bytes, std::size_t length);
    bool PutUnit(char16_t unit);
    bool PutCharacter(char32_t code);
    bool FlushLine();

    LineSink m_sink;
    void* m_context;
    Mode m_mode = Mode::kFirstBytes;
    // Before the mode is known, a first piece of one byte; in UTF-16, the
    // first byte of a code unit whose second has not come.
    bool m_holdsByte = false;
    char m_heldByte = 0;
    char16_t m_highSurrogate = 0;  // waiting for its low partner, or 0
    char m_line[kLineLimit + 1] = {};
    unsigned m_lineLength = 0;
};
