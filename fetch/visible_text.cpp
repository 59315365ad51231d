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

Element ElementOfName(std::uint64_t name, std::uint8_t length) {
    for (std::uint8_t e = kScript; e <= kTemplate; ++e) {
        if (kElementNames[e].length == length && PackName(kElementNames[e].text) == name) {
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

inline std::uint64_t Mask16(__m128i v, char c) {
    return static_cast<std::uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)))));
}

// The white space other than the blank: tab, line feed, form feed, carriage
// return.
inline std::uint64_t ControlSpaceMask16(__m128i v) {
    return Mask16(v, '\t') | Mask16(v, '\n') | Mask16(v, '\f') | Mask16(v, '\r');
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
            const std::uint64_t blanks = Mask16(v, ' ');
            const std::uint64_t controls = ControlSpaceMask16(v);
            const std::uint64_t afterSpace = ((blanks | controls) << 1) | (blank ? 1u : 0u);
            const std::uint64_t special = Mask16(v, '<') | controls | (blanks & afterSpace);
            const unsigned run =
                special == 0 ? 16u : static_cast<unsigned>(__builtin_ctzll(special));
            if (run > 0) {
                if (write != read) {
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
// that '>', or -1 when the tag has another shape and must be read byte by
// byte. For such tags the tokenizer's quoted values are exactly the spans
// between pairs of double quotes, so 64 bytes are classified at a time.
inline int FindPlainTagEnd(const char* read, const char* end) {
#ifdef __SSE2__
    bool inQuotes = false;       // a quoted value runs on from the window before
    bool afterAssign = false;    // the window before ended with an '='
    bool afterDelimiter = true;  // ... with white space, '/', a quote or '='; the name ended so
    for (const char* window = read; window < end; window += 64) {
        const auto available = static_cast<std::size_t>(end - window);
        alignas(16) char padded[64];
        const char* bytes = window;
        std::uint64_t valid = ~std::uint64_t{0};
        if (available < 64) {
            std::memcpy(padded, window, available);
            std::memset(padded + available, 0, 64 - available);
            bytes = padded;
            valid = (std::uint64_t{1} << available) - 1;
        }
        std::uint64_t greater = 0, dquote = 0, squote = 0, equals = 0, delimiter = 0;
        for (int i = 0; i < 4; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * i));
            const int shift = 16 * i;
            greater |= Mask16(v, '>') << shift;
            const std::uint64_t dq = Mask16(v, '"');
            const std::uint64_t eq = Mask16(v, '=');
            dquote |= dq << shift;
            squote |= Mask16(v, '\'') << shift;
            equals |= eq << shift;
            delimiter |= (Mask16(v, ' ') | ControlSpaceMask16(v) | Mask16(v, '/') | dq | eq)
                         << shift;
        }
        // Parity of the double quotes up to each byte: set from an opening
        // quote up to the byte before its closing one.
        std::uint64_t inside = dquote;
        for (int shift = 1; shift < 64; shift <<= 1) {
            inside ^= inside << shift;
        }
        if (inQuotes) {
            inside = ~inside;
        }
        const std::uint64_t outside = ~(inside | dquote) & valid;
        const std::uint64_t ends = greater & outside;
        const int at = ends != 0 ? __builtin_ctzll(ends) : 64;
        const std::uint64_t before = at < 64 ? (std::uint64_t{1} << at) - 1 : valid;
        const std::uint64_t opening = dquote & inside & before;
        const std::uint64_t assigns = equals & outside & before;
        // Each '=' opens a quoted value at once and follows an attribute name.
        if ((squote & outside & before) != 0 ||
            ((assigns << 1) | (afterAssign ? 1u : 0u)) != opening ||
            (assigns & ((delimiter << 1) | (afterDelimiter ? 1u : 0u))) != 0) {
            return -1;
        }
        if (at < 64) {
            return static_cast<int>(window - read) + at;
        }
        if (valid != ~std::uint64_t{0}) {
            return -1;  // the tag goes on past the line
        }
        inQuotes = (inside >> 63) != 0;
        afterAssign = (assigns >> 63) != 0;
        afterDelimiter = (delimiter >> 63) != 0;
    }
    return -1;
#else
    (void)read;
    (void)end;
    return -1;
#endif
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

char* FilterVisibleText(char* text, std::size_t length, VisibleTextState& s) {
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
                    write = CopyText(read, end, write, s);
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
                        const int tagEnd = FindPlainTagEnd(read, end);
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
    return write;
}
