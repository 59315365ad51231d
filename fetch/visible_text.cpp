// SPDX-License-Identifier: MIT
#include "fetch/visible_text.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

enum Mode : std::uint8_t {
    kData,            // text
    kTagOpen,         // after '<'
    kEndTagOpen,      // after "</"
    kTagName,         // in the name of a start or end tag
    kBeforeAttrName,  // in a tag, between attributes
    kAttrName,
    kAfterAttrName,
    kBeforeValue,  // after '='
    kQuotedValue,
    kUnquotedValue,
    kMarkupDeclaration,  // after "<!", looking for "--"
    kCommentStart,       // just after "<!--"
    kCommentStartDash,   // just after "<!---"
    kComment,
    kBogusComment,  // "<!x", "<?", "</ ": up to the next '>'
    kRawText,       // the text of a script, style or noscript element
    kRawLessThan,
    kRawEndTag,          // matching "</name" in raw text
    kScriptEscapeStart,  // "<!" in a script, looking for "--"
    kScriptEscaped,      // inside "<!--" in a script
    kScriptEscapedLessThan,
    kScriptEscapedEndTag,
    kScriptDoubleEscapeStart,  // "<script" inside an escaped script
    kScriptDoubleEscaped,
    kScriptDoubleEscapedLessThan,
    kScriptDoubleEscapeEnd,  // "</script" inside a doubly escaped script
};

enum Element : std::uint8_t { kOtherElement, kScript, kStyle, kNoscript, kTemplate };

// The names of the elements whose text does not count, in Element order.
struct ElementName {
    const char* text;
    std::uint8_t length;
};
constexpr ElementName kElementNames[] = {
    {"", 0}, {"script", 6}, {"style", 5}, {"noscript", 8}, {"template", 8},
};

constexpr std::uint64_t PackName(const char* text) {
    std::uint64_t packed = 0;
    for (int i = 0; text[i] != '\0'; ++i) {
        packed |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
    return packed;
}

// Byte classes of the tokenizer. White space is what HTML counts as such:
// tab, line feed, form feed, carriage return and blank.
enum CharClass : std::uint8_t { kPlain, kSpace, kLess, kGreater, kSlash, kEquals, kQuote, kLetter };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (const char c : {'\t', '\n', '\f', '\r', ' '}) {
        classes[static_cast<unsigned char>(c)] = kSpace;
    }
    classes['<'] = kLess;
    classes['>'] = kGreater;
    classes['/'] = kSlash;
    classes['='] = kEquals;
    classes['"'] = kQuote;
    classes['\''] = kQuote;
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        classes[c] = kLetter;
        classes[c - 'a' + 'A'] = kLetter;
    }
    return classes;
}
constexpr auto kClasses = MakeClasses();

inline CharClass ClassOf(char c) {
    return static_cast<CharClass>(kClasses[static_cast<unsigned char>(c)]);
}

inline char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EndsKeyword(CharClass k) {
    return k == kSpace || k == kSlash || k == kGreater;
}

constexpr std::uint64_t kPackedNames[] = {
    0, PackName("script"), PackName("style"), PackName("noscript"), PackName("template"),
};

Element ElementOfName(std::uint64_t name, std::uint8_t length) {
    for (std::uint8_t e = kScript; e <= kTemplate; ++e) {
        if (kElementNames[e].length == length && kPackedNames[e] == name) {
            return static_cast<Element>(e);
        }
    }
    return kOtherElement;
}

// The tag just read is complete: what follows it is text, or the raw text
// of the element it opens.
void EndTag(VisibleTextState& s) {
    s.mode = kData;
    if (s.element == kTemplate) {
        if (!s.endTag) {
            if (s.templateDepth < UINT16_MAX) {
                ++s.templateDepth;
            }
        } else if (s.templateDepth > 0) {
            --s.templateDepth;
        }
    } else if (!s.endTag && s.element != kOtherElement) {
        s.mode = kRawText;
    }
}

#ifdef __SSE2__

inline __m128i Equal16(__m128i v, char c) {
    return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
}

inline std::uint64_t Bits16(__m128i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)));
}

// The white space other than the blank: tab, line feed, form feed, carriage
// return (9, 10, 12, 13).
inline __m128i ControlSpace16(__m128i v) {
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(9));
    const __m128i upTo13 = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(4)), offset);
    return _mm_andnot_si128(Equal16(v, 11), upTo13);
}

#endif

// Keeps the text bytes of [read, end) up to the next '<', blanks collapsed;
// returns where it stopped.
inline char* CopyText(char*& read, char* end, char* write, VisibleTextState& s) {
    bool blank = s.blank;
    while (read < end) {
#ifdef __SSE2__
        // 16 bytes at a time while none needs more than copying: no '<', no
        // white space but single blanks.
        while (end - read >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
            const __m128i blankBytes = Equal16(v, ' ');
            const __m128i controlBytes = ControlSpace16(v);
            const std::uint64_t blanks = Bits16(blankBytes);
            const std::uint64_t spaces = Bits16(_mm_or_si128(blankBytes, controlBytes));
            const std::uint64_t afterSpace = (spaces << 1) | (blank ? 1u : 0u);
            const std::uint64_t special =
                Bits16(_mm_or_si128(Equal16(v, '<'), controlBytes)) | (blanks & afterSpace);
            const unsigned run =
                special == 0 ? 16u : static_cast<unsigned>(__builtin_ctzll(special));
            if (run > 0) {
                if (read - write >= 16) {
                    // The store stays within bytes already read; what it
                    // writes past the run is overwritten later.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(write), v);
                } else if (write != read) {
                    std::memmove(write, read, run);
                }
                write += run;
                read += run;
                blank = ((blanks >> (run - 1)) & 1u) != 0;
            }
            if (run < 16) {
                break;
            }
        }
        if (read == end) {
            break;
        }
#endif
        const char c = *read;
        const CharClass k = ClassOf(c);
        if (k == kLess) {
            break;
        }
        ++read;
        if (k == kSpace) {
            if (!blank) {
                *write++ = ' ';
                blank = true;
            }
        } else {
            *write++ = c;
            blank = false;
        }
    }
    s.blank = blank;
    return write;
}

// Where a tag whose name has been read ends, for the tags of the usual
// shape: every attribute value in double quotes right after its '=', no
// single quote outside them, the '>' on the same line. Gives the offset of
// that '>' from read, or -1 when the tag has another shape and must be read
// byte by byte (or when the line is shorter than 64 bytes). For such tags
// the tokenizer's quoted values are exactly the spans between pairs of
// double quotes, so 64 bytes are classified at a time. Bytes between
// lineStart and end may be read.
inline int FindPlainTagEnd(const char* lineStart, const char* read, const char* end) {
#ifdef __SSE2__
    if (end - lineStart < 64) {
        return -1;
    }
    std::uint64_t inQuotes = 0;  // all ones while a quoted value runs on from the block before
    for (const char* at = read; at < end; at += 64) {
        // The last bytes of the line are loaded as the 64 that end it; those
        // before at are shifted out.
        unsigned skip = 0;
        const char* load = at;
        if (end - at < 64) {
            load = end - 64;
            skip = static_cast<unsigned>(at - load);
        }
        std::uint64_t greater = 0, dquote = 0, squote = 0, equals = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(load + 16 * i));
            greater |= Bits16(Equal16(v, '>')) << (16 * i);
            dquote |= Bits16(Equal16(v, '"')) << (16 * i);
            squote |= Bits16(Equal16(v, '\'')) << (16 * i);
            equals |= Bits16(Equal16(v, '=')) << (16 * i);
        }
        greater >>= skip;
        dquote >>= skip;
        squote >>= skip;
        equals >>= skip;
        const std::uint64_t valid = ~std::uint64_t{0} >> skip;
        // Parity of the double quotes up to each byte: set from an opening
        // quote up to the byte before its closing one.
        std::uint64_t inside = dquote;
        for (int shift = 1; shift < 64; shift <<= 1) {
            inside ^= inside << shift;
        }
        inside ^= inQuotes;
        const std::uint64_t outside = ~(inside | dquote) & valid;
        const std::uint64_t ends = greater & outside;
        const int close = ends != 0 ? __builtin_ctzll(ends) : 64;
        const std::uint64_t before = close < 64 ? (std::uint64_t{1} << close) - 1 : valid;
        const std::uint64_t opening = dquote & inside & before;
        const std::uint64_t assigns = equals & outside & before;
        // Each '=' opens a quoted value at once (so none ends a block) ...
        if ((squote & outside & before) != 0 || (assigns << 1) != opening || (assigns >> 63) != 0) {
            return -1;
        }
        // ... and follows an attribute name.
        for (std::uint64_t rest = assigns; rest != 0; rest &= rest - 1) {
            const char* assign = at + __builtin_ctzll(rest);
            const CharClass k = ClassOf(assign[-1]);
            if (assign == read || k == kSpace || k == kSlash || k == kEquals || k == kQuote) {
                return -1;
            }
        }
        if (close < 64) {
            return static_cast<int>(at - read) + close;
        }
        inQuotes = (inside >> (63 - skip)) & 1u ? ~std::uint64_t{0} : 0;
    }
    return -1;  // the tag goes on past the line
#else
    (void)lineStart;
    (void)read;
    (void)end;
    return -1;
#endif
}

// Reads a tag name of up to 15 bytes at once, leaving read on the byte
// that ends it; does nothing where the line has fewer than 16 bytes left or
// the name is longer.
inline void ReadShortTagName(char*& read, const char* end, VisibleTextState& s) {
#ifdef __SSE2__
    if (end - read < 16) {
        return;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(read));
    const std::uint64_t ends = Bits16(_mm_or_si128(_mm_or_si128(Equal16(v, ' '), ControlSpace16(v)),
                                                   _mm_or_si128(Equal16(v, '/'), Equal16(v, '>'))));
    if (ends == 0) {
        return;
    }
    const int length = __builtin_ctzll(ends);
    // Capitals to small letters: 0x20 added to the bytes 'A' to 'Z'.
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('A'));
    const __m128i capitals = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(25)), offset);
    const __m128i lower = _mm_or_si128(v, _mm_and_si128(capitals, _mm_set1_epi8(0x20)));
    const auto packed = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lower));
    if (length <= 8) {
        s.name = length == 8 ? packed : packed & ((std::uint64_t{1} << (8 * length)) - 1);
        s.nameLength = static_cast<std::uint8_t>(length);
    } else {
        s.nameLength = 9;
    }
    read += length;
#else
    (void)read;
    (void)end;
    (void)s;
#endif
}

// At a '<' in the text: reads a whole start or end tag of the usual shape
// (see FindPlainTagEnd) with a short name at once and returns true, read
// then after its '>' and the mode set by what the tag opens. Returns false
// with nothing read for anything else.
inline bool SkipPlainTag(const char* lineStart, char*& read, char* end, VisibleTextState& s) {
    if (end - read < 18) {
        return false;
    }
    const bool endTag = read[1] == '/';
    char* name = read + (endTag ? 2 : 1);
    if (ClassOf(*name) != kLetter) {
        return false;
    }
    VisibleTextState tag = s;
    tag.nameLength = 0;
    ReadShortTagName(name, end, tag);
    if (tag.nameLength == 0) {
        return false;
    }
    char* close = name;
    if (*name != '>') {
        const int at = FindPlainTagEnd(lineStart, name + 1, end);
        if (at < 0) {
            return false;
        }
        close = name + 1 + at;
    }
    s.endTag = endTag;
    s.element = ElementOfName(tag.name, tag.nameLength);
    EndTag(s);
    read = close + 1;
    return true;
}

// Matches the end tag of the raw-text element at read; on a mismatch the
// byte is read again in the mode given.
inline void MatchRawEndTag(char*& read, VisibleTextState& s, Mode onMismatch) {
    const char c = *read;
    const ElementName& name = kElementNames[s.element];
    if (s.matched < name.length) {
        if (Lower(c) == name.text[s.matched]) {
            ++s.matched;
            ++read;
        } else {
            s.mode = onMismatch;
            s.dashes = 0;
        }
        return;
    }
    const CharClass k = ClassOf(c);
    if (k == kSpace || k == kSlash) {
        // The end tag may carry attributes, read like any tag's.
        s.endTag = true;
        s.mode = kBeforeAttrName;
        ++read;
    } else if (k == kGreater) {
        s.mode = kData;
        ++read;
    } else {
        s.mode = onMismatch;
        s.dashes = 0;
    }
}

// Matches "script" inside an escaped script; a whole match followed by an
// end of the name goes to onMatch, anything else is read again in onMismatch.
inline void MatchScriptKeyword(char*& read, VisibleTextState& s, Mode onMatch, Mode onMismatch) {
    const char c = *read;
    if (s.matched < 6) {
        if (Lower(c) == "script"[s.matched]) {
            ++s.matched;
            ++read;
        } else {
            s.mode = onMismatch;
            s.dashes = 0;
        }
        return;
    }
    if (EndsKeyword(ClassOf(c))) {
        ++read;
        s.mode = onMatch;
    } else {
        s.mode = onMismatch;
    }
    s.dashes = 0;
}

// A '-', '<' or '>' in an escaped script, and what it leads to.
inline void EscapedScriptByte(char c, VisibleTextState& s, Mode lessThanMode) {
    if (c == '-') {
        if (s.dashes < 2) {
            ++s.dashes;
        }
        return;
    }
    if (c == '<') {
        s.mode = lessThanMode;
    } else if (c == '>' && s.dashes >= 2) {
        s.mode = kRawText;  // "-->" leaves the escape
    }
    s.dashes = 0;
}

}  // namespace

char* FilterVisibleText(char* text, std::size_t length, VisibleTextState& state) {
    // A copy of its own, so that the stores of kept bytes (which may alias
    // anything) do not make the compiler reload the state after each.
    VisibleTextState s = state;
    char* read = text;
    char* write = text;
    char* const end = text + length;
    while (read < end) {
        switch (static_cast<Mode>(s.mode)) {
            case kData:
                if (s.templateDepth > 0) {
                    auto* open =
                        static_cast<char*>(std::memchr(read, '<', static_cast<size_t>(end - read)));
                    read = open != nullptr ? open : end;
                } else {
                    // Text and the usual tags between it, in one loop.
                    write = CopyText(read, end, write, s);
                    while (read < end && SkipPlainTag(text, read, end, s)) {
                        if (s.mode != kData || s.templateDepth > 0) {
                            break;
                        }
                        write = CopyText(read, end, write, s);
                    }
                    if (s.mode != kData || s.templateDepth > 0) {
                        break;
                    }
                }
                if (read < end) {
                    ++read;
                    s.mode = kTagOpen;
                }
                break;

            case kTagOpen: {
                const char c = *read;
                const CharClass k = ClassOf(c);
                if (k == kLetter) {
                    s.mode = kTagName;
                    s.endTag = false;
                    s.name = 0;
                    s.nameLength = 0;
                } else if (c == '!') {
                    s.mode = kMarkupDeclaration;
                    s.matched = 0;
                    ++read;
                } else if (k == kSlash) {
                    s.mode = kEndTagOpen;
                    ++read;
                } else if (c == '?') {
                    s.mode = kBogusComment;
                } else {
                    // Not a tag: the '<' is text. Where it ended the line before,
                    // this line has no room for it yet.
                    if (s.templateDepth == 0 && write < read) {
                        *write++ = '<';
                        s.blank = false;
                    }
                    s.mode = kData;
                }
                break;
            }

            case kEndTagOpen: {
                const CharClass k = ClassOf(*read);
                if (k == kLetter) {
                    s.mode = kTagName;
                    s.endTag = true;
                    s.name = 0;
                    s.nameLength = 0;
                } else if (k == kGreater) {
                    s.mode = kData;  // "</>" is nothing at all
                    ++read;
                } else {
                    s.mode = kBogusComment;
                }
                break;
            }

            case kTagName:
                if (s.nameLength == 0) {
                    ReadShortTagName(read, end, s);
                }
                while (read < end) {
                    const char c = *read++;
                    const CharClass k = ClassOf(c);
                    if (EndsKeyword(k)) {
                        s.element = ElementOfName(s.name, s.nameLength);
                        if (k == kGreater) {
                            EndTag(s);
                            break;
                        }
                        s.mode = kBeforeAttrName;
                        const int tagEnd = FindPlainTagEnd(text, read, end);
                        if (tagEnd >= 0) {
                            read += tagEnd + 1;
                            EndTag(s);
                        }
                        break;
                    }
                    // Names longer than any of interest are only counted past.
                    if (s.nameLength < 8) {
                        s.name |= std::uint64_t{static_cast<unsigned char>(Lower(c))}
                                  << (8 * s.nameLength);
                        ++s.nameLength;
                    } else {
                        s.nameLength = 9;
                    }
                }
                break;

            case kBeforeAttrName:
            case kAttrName:
            case kAfterAttrName:
            case kUnquotedValue:
            case kBeforeValue:
                while (read < end && s.mode != kQuotedValue) {
                    const CharClass k = ClassOf(*read);
                    if (k == kGreater) {
                        ++read;
                        EndTag(s);
                        break;
                    }
                    switch (static_cast<Mode>(s.mode)) {
                        case kBeforeAttrName:
                            if (k != kSpace && k != kSlash) {
                                s.mode = kAttrName;  // '=' and quotes here begin a name
                            }
                            break;
                        case kAttrName:
                            if (k == kSpace) {
                                s.mode = kAfterAttrName;
                            } else if (k == kSlash) {
                                s.mode = kBeforeAttrName;
                            } else if (k == kEquals) {
                                s.mode = kBeforeValue;
                            }
                            break;
                        case kAfterAttrName:
                            if (k == kSlash) {
                                s.mode = kBeforeAttrName;
                            } else if (k == kEquals) {
                                s.mode = kBeforeValue;
                            } else if (k != kSpace) {
                                s.mode = kAttrName;
                            }
                            break;
                        case kBeforeValue:
                            if (k == kQuote) {
                                s.mode = kQuotedValue;
                                s.quote = *read;
                            } else if (k != kSpace) {
                                s.mode = kUnquotedValue;
                            }
                            break;
                        default:  // kUnquotedValue
                            if (k == kSpace) {
                                s.mode = kBeforeAttrName;
                            }
                            break;
                    }
                    ++read;
                }
                break;

            case kQuotedValue: {
                auto* close =
                    static_cast<char*>(std::memchr(read, s.quote, static_cast<size_t>(end - read)));
                if (close == nullptr) {
                    read = end;
                } else {
                    read = close + 1;
                    s.mode = kBeforeAttrName;
                }
                break;
            }

            case kMarkupDeclaration:
                if (*read == '-') {
                    ++read;
                    if (s.matched == 0) {
                        s.matched = 1;
                    } else {
                        s.mode = kCommentStart;
                    }
                } else {
                    s.mode = kBogusComment;  // a doctype, or "<!x": up to the next '>'
                }
                break;

            case kCommentStart:
            case kCommentStartDash: {
                const char c = *read;
                if (c == '>') {
                    s.mode = kData;  // "<!-->" and "<!--->" are whole comments
                    ++read;
                } else if (c == '-') {
                    ++read;
                    if (s.mode == kCommentStart) {
                        s.mode = kCommentStartDash;
                    } else {
                        s.mode = kComment;
                        s.dashes = 2;
                        s.bang = false;
                    }
                } else {
                    s.mode = kComment;
                    s.dashes = 0;
                    s.bang = false;
                }
                break;
            }

            case kComment:
                while (read < end) {
                    if (s.dashes == 0 && !s.bang) {
                        auto* dash = static_cast<char*>(
                            std::memchr(read, '-', static_cast<size_t>(end - read)));
                        if (dash == nullptr) {
                            read = end;
                            break;
                        }
                        read = dash;
                    }
                    const char c = *read++;
                    if (c == '-') {
                        if (s.bang) {
                            s.bang = false;
                            s.dashes = 1;
                        } else if (s.dashes < 2) {
                            ++s.dashes;
                        }
                    } else if (c == '>' && (s.dashes >= 2 || s.bang)) {
                        s.mode = kData;  // "-->" or "--!>"
                        s.dashes = 0;
                        s.bang = false;
                        break;
                    } else {
                        s.bang = c == '!' && s.dashes >= 2;
                        s.dashes = 0;
                    }
                }
                break;

            case kBogusComment: {
                auto* close =
                    static_cast<char*>(std::memchr(read, '>', static_cast<size_t>(end - read)));
                if (close == nullptr) {
                    read = end;
                } else {
                    read = close + 1;
                    s.mode = kData;
                }
                break;
            }

            case kRawText: {
                auto* open =
                    static_cast<char*>(std::memchr(read, '<', static_cast<size_t>(end - read)));
                if (open == nullptr) {
                    read = end;
                } else {
                    read = open + 1;
                    s.mode = kRawLessThan;
                }
                break;
            }

            case kRawLessThan:
                if (*read == '/') {
                    s.mode = kRawEndTag;
                    s.matched = 0;
                    ++read;
                } else if (*read == '!' && s.element == kScript) {
                    s.mode = kScriptEscapeStart;
                    s.matched = 0;
                    ++read;
                } else {
                    s.mode = kRawText;
                }
                break;

            case kRawEndTag:
                MatchRawEndTag(read, s, kRawText);
                break;

            case kScriptEscapeStart:
                if (*read == '-') {
                    ++read;
                    if (++s.matched == 2) {
                        s.mode = kScriptEscaped;
                        s.dashes = 2;
                    }
                } else {
                    s.mode = kRawText;
                }
                break;

            case kScriptEscaped:
            case kScriptDoubleEscaped: {
                const bool doubly = s.mode == kScriptDoubleEscaped;
                const Mode lessThan =
                    doubly ? kScriptDoubleEscapedLessThan : kScriptEscapedLessThan;
                while (read < end && s.mode != lessThan && s.mode != kRawText) {
                    const char c = *read++;
                    if (c == '-' || c == '<' || c == '>') {
                        EscapedScriptByte(c, s, lessThan);
                    } else {
                        s.dashes = 0;
                    }
                }
                break;
            }

            case kScriptEscapedLessThan: {
                const char c = *read;
                if (c == '/') {
                    s.mode = kScriptEscapedEndTag;
                    s.matched = 0;
                    ++read;
                } else if (ClassOf(c) == kLetter) {
                    s.mode = kScriptDoubleEscapeStart;
                    s.matched = 0;
                } else {
                    s.mode = kScriptEscaped;
                }
                break;
            }

            case kScriptEscapedEndTag:
                MatchRawEndTag(read, s, kScriptEscaped);
                break;

            case kScriptDoubleEscapeStart:
                MatchScriptKeyword(read, s, kScriptDoubleEscaped, kScriptEscaped);
                break;

            case kScriptDoubleEscapedLessThan:
                if (*read == '/') {
                    s.mode = kScriptDoubleEscapeEnd;
                    s.matched = 0;
                    ++read;
                } else {
                    s.mode = kScriptDoubleEscaped;
                }
                break;

            case kScriptDoubleEscapeEnd:
                MatchScriptKeyword(read, s, kScriptEscaped, kScriptDoubleEscaped);
                break;
        }
    }
    state = s;
    return write;
}
