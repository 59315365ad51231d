// SPDX-License-Identifier: MIT
#include "fetch/body_lines.h"

#include <string_view>

#include "fetch/text_encoding.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

// The old bytes in m_heldByte and m_line may stay, since the cleared flag and length keep them
// from being read.
void CBodyLines::Restart() {
    m_mode = Mode::kFirstBytes;
    m_holdsByte = false;
    m_highSurrogate = 0;
    m_lineLength = 0;
}

bool CBodyLines::Feed(char* piece, unsigned length) {
    if (m_mode == Mode::kAsSent) {
        return m_sink(m_context, piece, length);
    }
    if (m_mode != Mode::kFirstBytes) {
        return DecodeBytes(piece, length);
    }
    if (length == 0) {
        return true;
    }
    // The mark is the body's first two bytes, whichever pieces they came in.
    // A first piece of one byte is held until the next shows what it starts.
    if (!m_holdsByte && length == 1) {
        m_holdsByte = true;
        m_heldByte = piece[0];
        return true;
    }
    // Without a held byte the piece has at least two bytes here, so piece[1] is part of the body.
    const char head[2] = {m_holdsByte ? m_heldByte : piece[0], m_holdsByte ? piece[0] : piece[1]};
    const Charset mark = SniffByteOrderMark(std::string_view(head, 2)).charset;
    if (mark == Charset::kUtf16Le || mark == Charset::kUtf16Be) {
        m_mode = mark == Charset::kUtf16Le ? Mode::kUtf16Le : Mode::kUtf16Be;
        // With FF held and a piece of FE 41 00, one byte is skipped and 41 00 decodes to "A".
        const unsigned markInPiece = m_holdsByte ? 1 : 2;
        // Cleared before decoding, or DecodeBytes would pair this byte of the mark with the first
        // byte of text.
        m_holdsByte = false;
        return DecodeBytes(piece + markInPiece, length - markInPiece);
    }
    // Any other body reaches the filter in exactly the pieces it came in.
    m_mode = Mode::kAsSent;
    // The held byte goes first to keep the body's order; if the sink stops there, the piece is not
    // handed on.
    return HandOnHeldByte() && m_sink(m_context, piece, length);
}

bool CBodyLines::Finish() {
    switch (m_mode) {
        case Mode::kFirstBytes:
            return HandOnHeldByte();
        case Mode::kAsSent:
            return true;
        case Mode::kUtf16Le:
        case Mode::kUtf16Be:
            break;
    }
    // A waiting surrogate came before a held byte, so its replacement goes out first; a body
    // ending in both yields two U+FFFD.
    if (m_highSurrogate != 0) {
        m_highSurrogate = 0;
        if (!PutCharacter(kReplacement)) {
            return false;
        }
    }
    if (m_holdsByte) {
        m_holdsByte = false;
        if (!PutCharacter(kReplacement)) {
            return false;
        }
    }
    return m_lineLength == 0 || FlushLine();
}

bool CBodyLines::HandOnHeldByte() {
    if (!m_holdsByte) {
        return true;
    }
    m_holdsByte = false;
    char piece[2] = {m_heldByte, '\0'};
    return m_sink(m_context, piece, 1);
}

bool CBodyLines::DecodeBytes(const char* bytes, std::size_t length) {
    for (std::size_t at = 0; at < length; ++at) {
        // Bytes pair up across calls: in little-endian mode 3D then D8 gives 0xD83D, even when D8
        // opens the next piece.
        if (!m_holdsByte) {
            m_holdsByte = true;
            m_heldByte = bytes[at];
            continue;
        }
        m_holdsByte = false;
        const auto first = static_cast<unsigned char>(m_heldByte);
        const auto second = static_cast<unsigned char>(bytes[at]);
        const auto unit = static_cast<char16_t>(m_mode == Mode::kUtf16Le ? first | (second << 8)
                                                                         : (first << 8) | second);
        if (!PutUnit(unit)) {
            return false;
        }
    }
    return true;
}

bool CBodyLines::PutUnit(char16_t unit) {
    if (m_highSurrogate != 0) {
        const char16_t high = m_highSurrogate;
        m_highSurrogate = 0;
        if (IsLowSurrogate(unit)) {
            // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return PutCharacter(0x10000 + ((char32_t{high} - 0xD800) << 10) +
                                (char32_t{unit} - 0xDC00));
        }
        // The waiting surrogate has no partner. The current unit is still handled below, and may
        // itself be a high surrogate that starts a new pair.
        if (!PutCharacter(kReplacement)) {
            return false;
        }
    }
    if (IsHighSurrogate(unit)) {
        m_highSurrogate = unit;
        return true;
    }
    return PutCharacter(IsLowSurrogate(unit) ? kReplacement : char32_t{unit});
}

bool CBodyLines::PutCharacter(char32_t code) {
    char bytes[4];
    const std::size_t count = EncodeUtf8(code, bytes);
    for (std::size_t k = 0; k < count; ++k) {
        // The limit counts bytes, so a multi-byte character can be split between two lines.
        // Flushing at kLineLimit leaves the array's last place for the NUL.
        m_line[m_lineLength++] = bytes[k];
        if ((bytes[k] == '\n' || m_lineLength == kLineLimit) && !FlushLine()) {
            return false;
        }
    }
    return true;
}

bool CBodyLines::FlushLine() {
    // The length is reset before the sink runs, so the line counts as handed on even when the sink
    // says stop. The next character overwrites m_line.
    const unsigned length = m_lineLength;
    m_lineLength = 0;
    m_line[length] = '\0';
    return m_sink(m_context, m_line, length);
}
