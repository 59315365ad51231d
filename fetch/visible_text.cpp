// SPDX-License-Identifier: MIT
#include "fetch/visible_text.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "fetch/byte_blocks.h"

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
template <bool kVector>
inline char* CopyText(char*& read, char* end, char* write, VisibleTextState& s) {
    bool blank = s.blank;
    while (read < end) {
#ifdef __SSE2__
        if constexpr (kVector) {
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

// Fewer bytes than this go one at a time: another block costs more.
constexpr std::ptrdiff_t kFastMinimum = 32;

// True when the start tag whose name begins at name (and ends before end)
// opens a script, style, noscript or template element.
inline bool OpensRawElement(const char* name, const char* end) {
    const char first = static_cast<char>(*name | 0x20);
    if (first != 's' && first != 'n' && first != 't') {
        return false;
    }
    std::uint64_t packed = 0;
    std::uint8_t length = 0;
    for (const char* at = name; at < end; ++at) {
        if (EndsKeyword(ClassOf(*at))) {
            return ElementOfName(packed, length) != kOtherElement;
        }
        if (length == 8) {
            return false;
        }
        packed |= std::uint64_t{static_cast<unsigned char>(Lower(*at))} << (8 * length);
        ++length;
    }
    return false;  // the name runs on past the line: the tag is read byte by byte
}

#ifdef TOLVANE_BYTE_BLOCKS

// Parity of the set bits up to and including each bit.
inline std::uint64_t PrefixXor(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift <<= 1) {
        bits ^= bits << shift;
    }
    return bits;
}

// The bytes of a block FastText looks at, one bit per byte.
struct BlockClasses {
    std::uint64_t lt;
    std::uint64_t gt;
    std::uint64_t dq;
    std::uint64_t spaces;    // white space
    std::uint64_t controls;  // white space other than the blank
    // The quotes that do not come right after an '=', the bytes right
    // after an '=' that are not a quote, and the '=' right after a byte
    // that cannot end an attribute's name: white space, a quote, '/' (and,
    // to keep the test to one comparison, every other byte below '0' or
    // from 0x80 up).
    std::uint64_t odd;
};

// One bit per byte from the comparison results of a block's four parts,
// the halves put together in 32 bits first.
TOLVANE_BLOCK_INLINE std::uint64_t Mask64(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const unsigned low = static_cast<unsigned>(_mm_movemask_epi8(m0)) |
                         (static_cast<unsigned>(_mm_movemask_epi8(m1)) << 16);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(m2)) |
                          (static_cast<unsigned>(_mm_movemask_epi8(m3)) << 16);
    return std::uint64_t{low} | (std::uint64_t{high} << 32);
}

// Every byte up to the blank.
TOLVANE_BLOCK_INLINE __m128i Low16(__m128i v) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v);
}

// The bytes of v that go into BlockClasses::odd; before holds the 16 bytes
// before v (from the block before, or from before the part of a block read).
TOLVANE_BLOCK_INLINE __m128i Odd16(__m128i v, __m128i before) {
    const __m128i prior = _mm_alignr_epi8(v, before, 15);
    // A signed comparison: the bytes from 0x80 up count as well.
    const __m128i priorBad = _mm_cmpgt_epi8(_mm_set1_epi8('/' + 1), prior);
    return _mm_or_si128(_mm_xor_si128(Equal16(v, '"'), Equal16(prior, '=')),
                        _mm_and_si128(Equal16(v, '='), priorBad));
}

// White space is found as every byte up to the blank, one comparison per
// 16 bytes; only where a block holds a byte below the blank (a line feed,
// about once a line) are those bytes looked at one by one, and the ones that
// are not white space taken out again. Bytes outside wanted may be
// classified as white space whatever they are.
TOLVANE_BLOCK_INLINE BlockClasses ClassifyBlock(const byte_blocks::Block& b, std::uint64_t wanted,
                                                __m128i& last) {
    const __m128i* v = b.v;
    BlockClasses c{};
    // One class after the other, each part's comparison turned to bits at
    // once, so that few vectors are live at a time: with more than the 16
    // registers, values go to the stack and straight back.
    c.lt = Mask64(Equal16(v[0], '<'), Equal16(v[1], '<'), Equal16(v[2], '<'), Equal16(v[3], '<'));
    c.gt = Mask64(Equal16(v[0], '>'), Equal16(v[1], '>'), Equal16(v[2], '>'), Equal16(v[3], '>'));
    c.dq = Mask64(Equal16(v[0], '"'), Equal16(v[1], '"'), Equal16(v[2], '"'), Equal16(v[3], '"'));
    c.spaces = Mask64(Low16(v[0]), Low16(v[1]), Low16(v[2]), Low16(v[3]));
    c.odd = Mask64(Odd16(v[0], last), Odd16(v[1], v[0]), Odd16(v[2], v[1]), Odd16(v[3], v[2]));
    last = v[3];
    const __m128i least = _mm_min_epu8(_mm_min_epu8(b.v[0], b.v[1]), _mm_min_epu8(b.v[2], b.v[3]));
    const __m128i belowBlank = _mm_set1_epi8(' ' - 1);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(least, belowBlank), least)) != 0) {
        // Usually a single line feed: the bytes below the blank one by one.
        std::uint64_t below = 0;
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            below |= byte_blocks::Bits16(_mm_cmpeq_epi8(_mm_min_epu8(b.v[i], belowBlank), b.v[i]))
                     << (16 * i);
        }
        alignas(16) unsigned char bytes[64];
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), b.v[i]);
        }
        std::uint64_t other = 0;
        for (std::uint64_t rest = below & wanted; rest != 0; rest &= rest - 1) {
            const int at = __builtin_ctzll(rest);
            if (ClassOf(static_cast<char>(bytes[at])) != kSpace) {
                other |= std::uint64_t{1} << at;
            }
        }
        c.spaces &= ~other;
        c.controls = below & ~other;
    }
    return c;
}

// What the byte after a '<' makes of it.
enum OpenKind : std::uint8_t { kOpenFails, kOpenName, kOpenMaybeRaw, kOpenSlash };

constexpr std::array<std::uint8_t, 256> MakeOpenKinds() {
    std::array<std::uint8_t, 256> kinds{};
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        const bool maybeRaw = c == 's' || c == 'n' || c == 't';
        kinds[c] = maybeRaw ? kOpenMaybeRaw : kOpenName;
        kinds[c - 'a' + 'A'] = kinds[c];
    }
    kinds['/'] = kOpenSlash;
    return kinds;
}
constexpr auto kOpenKinds = MakeOpenKinds();

// The two bytes after a '<' at once: the entry of the first in the first
// half of kOpenPairs and that of the second in the second half have in
// common kPairStart alone for a start tag whose name cannot be that of a
// raw-text element ("sc", "st", "no" and "te" begin every one), kPairEnd
// alone for '/' and a letter, and never nothing: anything else (a '<' that
// begins no tag of the usual shape, or a start tag to look at more closely)
// has a bit outside kPairFine.
constexpr std::uint8_t kPairStart = 1;
constexpr std::uint8_t kPairEnd = 2;
constexpr std::uint8_t kPairAfterS = 4;
constexpr std::uint8_t kPairAfterN = 8;
constexpr std::uint8_t kPairAfterT = 16;
constexpr std::uint8_t kPairNoTag = 32;
constexpr std::uint8_t kPairBadEnd = 64;
constexpr unsigned kPairFine = kPairStart | kPairEnd;

constexpr std::array<std::uint8_t, 512> MakeOpenPairs() {
    std::array<std::uint8_t, 512> pairs{};
    for (unsigned c = 0; c < 256; ++c) {
        pairs[c] = kPairNoTag;
        pairs[256 + c] = kPairStart | kPairNoTag | kPairBadEnd;
    }
    for (unsigned c = 'a'; c <= 'z'; ++c) {
        std::uint8_t first = kPairStart;
        std::uint8_t second = kPairStart | kPairEnd | kPairNoTag;
        if (c == 's') {
            first |= kPairAfterS;
        } else if (c == 'n') {
            first |= kPairAfterN;
        } else if (c == 't') {
            first |= kPairAfterT;
        }
        if (c == 'c' || c == 't') {
            second |= kPairAfterS;
        } else if (c == 'o') {
            second |= kPairAfterN;
        } else if (c == 'e') {
            second |= kPairAfterT;
        }
        for (const unsigned letter : {c, c - 'a' + 'A'}) {
            pairs[letter] = first;
            pairs[256 + letter] = second;
        }
    }
    pairs['/'] = kPairEnd | kPairBadEnd;
    return pairs;
}
alignas(64) constexpr auto kOpenPairs = MakeOpenPairs();

// What kOpenPairs makes of the two bytes after the '<' at open.
inline unsigned OpenPair(const char* open) {
    return kOpenPairs[static_cast<unsigned char>(open[1])] &
           kOpenPairs[256u + static_cast<unsigned char>(open[2])];
}

// True when the '<' at open begins a start tag of an element other than a
// raw-text one, or an end tag, so that FastText reads on. Out of line: the
// tables above settle nearly every tag, and this keeps their loop small.
__attribute__((noinline, cold)) bool OpenIsUsual(const char* open, const char* end) {
    const std::uint8_t kind =
        open + 1 < end ? kOpenKinds[static_cast<unsigned char>(open[1])] : std::uint8_t{kOpenFails};
    if (kind == kOpenName) {
        return true;
    }
    return kind == kOpenMaybeRaw
               ? !OpensRawElement(open + 1, end)
               : (kind == kOpenSlash && open + 2 < end && ClassOf(open[2]) == kLetter);
}

constexpr int kFastBlocks = 16;

struct FastStop {
    char* at;     // where the text was read up to, the tokenizer there in text
    bool failed;  // what stands at `at` must be read byte by byte
};

// Reads text and tags of the usual shape 64 bytes at a time from start (in
// text, outside any template) and writes the kept bytes to write. Stops
// before anything else: a '<' that does not begin a start or end tag, a
// comment, a quote in the text or in a tag's name, an attribute value that
// is not in double quotes right after an '=' that follows an attribute's
// name, a start tag of a script, style, noscript or template element, and a
// tag that runs past the line. There the byte-at-a-time tokenizer reads on.
// It also stops, in text and not failed, before the last few bytes of the
// line when fewer than kFastMinimum are left after the whole blocks,
// counted from the '<' of a tag still open at their end.
//
// Every mask of a block is a prefix computation (a carry or a parity that
// runs from the low bits upwards), so everything before the first byte that
// breaks the rules is classified exactly as the tokenizer would. The bytes
// are classified first and packed afterwards, so that the original bytes
// are still there when a tag's name is looked at or the tokenizer reads on.
// The loop body is a lambda, which takes the target of the code around it
// only through these pragmas.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif
__attribute__((target("ssse3"))) FastStop FastText(const char* lineStart, char* const start,
                                                   char* const end, char*& write,
                                                   VisibleTextState& s) {
    using byte_blocks::Block;
    char* const limit = start + std::min<std::ptrdiff_t>(end - start, 64 * kFastBlocks);
    std::uint64_t keeps[kFastBlocks];
    alignas(16) char tail[64];
    int blocks = 0;
    char* stop = limit;
    bool failed = false;
    std::uint64_t inTag = 0;     // the carry into the tag chain
    std::uint64_t inQuotes = 0;  // all ones while a quoted value runs on
    std::uint64_t inName = 0;    // the carry into the name fill
    // The 16 bytes before the block. Before the first they do not matter:
    // the bytes they are looked at for are text.
    __m128i last = _mm_setzero_si128();
    char* tagStart = nullptr;  // the '<' of the last tag begun
    bool blank = s.blank;

    // One block; false where the fast way ends in it. Called for the full
    // blocks with the bytes in place and nothing shifted out, so that the
    // compiler drops the shifts and masks only the last, partial block needs.
    const auto scan = [&](char* const at, char* const bytes, const int skip,
                          const std::uint64_t valid) __attribute__((always_inline)) {
        const BlockClasses c = ClassifyBlock(byte_blocks::LoadBlock(bytes), valid << skip, last);
        const std::uint64_t lt = (c.lt >> skip) & valid;
        const std::uint64_t gt = c.gt >> skip;
        const std::uint64_t dq = (c.dq >> skip) & valid;
        const std::uint64_t odd = c.odd >> skip;
        const std::uint64_t controls = c.controls >> skip;
        const std::uint64_t spaces = c.spaces >> skip;

        // Quoted values: from an opening quote up to the byte before its
        // closing one, by the parity of the quotes (a quote elsewhere fails).
        const std::uint64_t quoted = (dq != 0 ? PrefixXor(dq) : 0) ^ inQuotes;
        inQuotes = static_cast<std::uint64_t>(static_cast<std::int64_t>(quoted) >> 63);
        // Tags, as the tag stripper finds them, with the '>' in quoted
        // values left out: inside is the state before each byte.
        const std::uint64_t notCloses = ~(gt & ~quoted);
        // One addition with the carry from the block before coming in and
        // the carry to the next going out: fewer instructions than two
        // additions and their overflow flags put together.
        unsigned long long sum = 0;
        inTag = _addcarry_u64(static_cast<unsigned char>(inTag), notCloses, lt, &sum);
        const std::uint64_t inside = sum ^ notCloses ^ lt;
        const std::uint64_t opens = lt & ~inside;

        // Each tag begins with a letter, or with '/' and a letter, and may
        // not open a raw-text element. In a full block the two bytes after
        // each '<' settle nearly every tag through kOpenPairs. From the first
        // tag they do not settle, from a '<' in the last two bytes (the bytes
        // after it lie beyond the block, perhaps past the line), and in the
        // last, partial block, the tags are looked at one by one, out of the
        // loop, so that the loop keeps few values in registers.
        std::uint64_t unsettled = 0;
        for (std::uint64_t rest = opens; rest != 0; rest &= rest - 1) {
            const auto p = static_cast<unsigned>(__builtin_ctzll(rest));
            if (valid != ~std::uint64_t{0} || p >= 62 || (OpenPair(at + p) & ~kPairFine) != 0) {
                unsettled = rest;
                break;
            }
        }
        std::uint64_t fail = 0;
        if (__builtin_expect(unsettled != 0, 0)) {
            for (std::uint64_t rest = unsettled; rest != 0; rest &= rest - 1) {
                const int p = __builtin_ctzll(rest);
                if (!OpenIsUsual(at + p, end)) {
                    fail = std::uint64_t{1} << p;
                    break;
                }
            }
        }
        // Names, as far as they matter here, run from the '<' up to white
        // space or '>': the tag's name lies within. A run holds at most one
        // '<' that begins a tag (the tag before ends only at a '>'), so the
        // carry out of the addition is the run's top bit. Without a tag
        // begun in it or a name running into it, a block holds no name.
        std::uint64_t names = 0;
        if ((opens | inName) != 0) {
            const std::uint64_t nameBytes = ~(spaces | gt);
            names = nameBytes & ~(nameBytes + opens + inName);
            inName = names >> 63;
        }
        // Every opening quote comes right after an '=' that follows a byte
        // of an attribute's name (so not of the tag's name), and every '='
        // in a tag outside quoted values right before a quote. Of the bytes
        // in odd that break this, the quotes count where they open a value,
        // the others outside quoted values.
        const std::uint64_t opening = dq & quoted;
        fail |= ((dq & ~inside) | (odd & inside & ~(quoted ^ dq)) | (opening & names)) & valid;

        std::uint64_t before = valid;
        if (fail != 0) {
            // Back to the '<' of the tag the first failing byte stands in.
            const int f = __builtin_ctzll(fail);
            const std::uint64_t upTo = f == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << f) - 1;
            if (((inside >> f) & 1u) != 0) {
                const std::uint64_t open = opens & upTo;
                stop = open != 0 ? at + (63 - __builtin_clzll(open)) : tagStart;
            } else {
                stop = at + f;
            }
            failed = true;
            before = stop > at ? (std::uint64_t{1} << (stop - at)) - 1 : 0;
        }

        // The text: white space after a kept blank, or before any kept
        // byte, is dropped. A blank is kept where the nearest text byte
        // before it is not white space: gaps is what lies between text bytes,
        // and an addition carries each mark past the gap that follows it.
        const std::uint64_t text = ~inside & ~lt & before;
        std::uint64_t keep = 0;
        if (text != 0) {
            const std::uint64_t white = text & spaces;
            const std::uint64_t words = text & ~spaces;
            const std::uint64_t gaps = ~text;
            const std::uint64_t marks = (words << 1) | (blank ? 0u : 1u);
            const std::uint64_t landed = ((gaps + (marks & gaps)) | marks) & ~gaps;
            keep = words | (white & landed);
            blank = ((white >> (63 - __builtin_clzll(text))) & 1u) != 0;
            // Kept white space is a blank.
            for (std::uint64_t rest = keep & controls; rest != 0; rest &= rest - 1) {
                bytes[skip + __builtin_ctzll(rest)] = ' ';
            }
        }
        keeps[blocks++] = keep;
        if (failed) {
            return false;
        }
        if (opens != 0) {
            tagStart = at + (63 - __builtin_clzll(opens));
        }
        return true;
    };
    char* block = start;
    while (limit - block >= 64) {
        if (!scan(block, block, 0, ~std::uint64_t{0})) {
            break;
        }
        block += 64;
    }
    // A few bytes left after whole blocks (a closing tag and the line feed,
    // or the rest of a tag begun in the last block) cost less one at a time
    // than another block: stop in text before them.
    bool byteTail = false;
    if (!failed && block < limit && block > start) {
        char* const resume = inTag != 0 ? tagStart : block;
        if (limit - resume < kFastMinimum) {
            stop = resume;
            byteTail = true;
        }
    }
    if (!failed && !byteTail && block < limit) {
        const std::ptrdiff_t available = limit - block;
        const std::uint64_t valid = (std::uint64_t{1} << available) - 1;
        if (limit - lineStart >= 64) {
            // The last 64 bytes of the line, those before the block shifted out.
            const int skip = static_cast<int>(64 - available);
            scan(block, block - skip, skip, valid);
        } else {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, block, static_cast<std::size_t>(available));
            scan(block, tail, 0, valid);
        }
    }
    if (!failed && !byteTail && inTag != 0) {
        // A tag runs on past the line, or past what one call reads.
        stop = tagStart;
        failed = limit == end || tagStart == start;
    }

    char* out = write;
    for (int i = 0; i < blocks; ++i) {
        char* const at = start + 64 * i;
        if (at >= stop) {
            break;
        }
        const std::uint64_t keep = keeps[i];
        if (keep == 0) {
            continue;
        }
        const std::ptrdiff_t available = limit - at;
        if (available >= 64 && stop - at >= 64) {
            out += byte_blocks::PackKept(byte_blocks::LoadBlock(at), keep, out);
            continue;
        }
        // The packing may write up to 64 bytes from out: straight there
        // where all of them lie before what is still to be read. Otherwise
        // pack aside and copy only the kept.
        if (stop - out >= 64) {
            if (available >= 64) {
                out += byte_blocks::PackKept(byte_blocks::LoadBlock(at), keep, out);
            } else if (limit - lineStart >= 64) {
                const int skip = static_cast<int>(64 - available);
                out += byte_blocks::PackKept(byte_blocks::LoadBlock(at - skip), keep << skip, out);
            } else {
                out += byte_blocks::PackKept(byte_blocks::LoadBlock(tail), keep, out);
            }
            continue;
        }
        alignas(16) char packed[64];
        std::size_t n = 0;
        if (available >= 64) {
            n = byte_blocks::PackKept(byte_blocks::LoadBlock(at), keep, packed);
        } else if (limit - lineStart >= 64) {
            const int skip = static_cast<int>(64 - available);
            n = byte_blocks::PackKept(byte_blocks::LoadBlock(at - skip), keep << skip, packed);
        } else {
            n = byte_blocks::PackKept(byte_blocks::LoadBlock(tail), keep, packed);
        }
        std::memcpy(out, packed, n);
        out += n;
    }
    write = out;
    s.blank = blank;
    return FastStop{stop, failed};
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // TOLVANE_BYTE_BLOCKS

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

// Where the '<' at open begins a tag of a name alone ("<p>", "</div>") in
// text outside any template: the end of the tag. Else (attributes, a
// script, style, noscript or template start tag, a tag that runs past the
// line, anything not a tag) null.
inline const char* SkipNameTag(const char* open, const char* end) {
    const char* const name = open + 1 + (open + 1 < end && open[1] == '/' ? 1 : 0);
    if (name >= end || ClassOf(*name) != kLetter) {
        return nullptr;
    }
    const char* close = name + 1;
    while (close < end && !EndsKeyword(ClassOf(*close))) {
        ++close;
    }
    if (close == end || *close != '>' || (name == open + 1 && OpensRawElement(name, end))) {
        return nullptr;
    }
    return close + 1;
}

// The tokenizer. With kVector, text and tags of the usual shape go through
// FastText and runs of text through CopyText's vector loop; without, every
// byte goes through the state machine one at a time.
template <bool kVector>
char* Tokenize(char* text, std::size_t length, VisibleTextState& state) {
    // The caller's state itself, not a copy: the copy back at the end, one
    // 16-byte load of fields just stored byte by byte, waited for those
    // stores to reach the cache, at every line, which cost more than the
    // reloads the stores of kept bytes force.
    VisibleTextState& s = state;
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
#ifdef TOLVANE_BYTE_BLOCKS
                    if constexpr (kVector) {
                        // A few bytes (a closing tag on a line of its own)
                        // cost less one at a time than as a block.
                        if (end - read >= kFastMinimum && byte_blocks::HaveByteBlocks()) {
                            const FastStop fast = FastText(text, read, end, write, s);
                            read = fast.at;
                            if (!fast.failed) {
                                break;  // on from where it stopped, still in text
                            }
                            if (*read != '<') {
                                // A quote in the text: the text up to the
                                // next '<', then the fast path again.
                                write = CopyText<kVector>(read, end, write, s);
                                break;
                            }
                        }
                    }
#endif
                    write = CopyText<kVector>(read, end, write, s);
                    if constexpr (kVector) {
                        // Tags of a name alone and the text between them, as
                        // at the end of most lines, without going round the
                        // state machine. Only in the last few bytes of a
                        // line: elsewhere most tags carry attributes.
                        while (read < end && end - read < kFastMinimum) {
                            const char* const after = SkipNameTag(read, end);
                            if (after == nullptr) {
                                break;
                            }
                            read += after - read;
                            write = CopyText<kVector>(read, end, write, s);
                        }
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
                while (read < end) {
                    const char c = *read++;
                    const CharClass k = ClassOf(c);
                    if (EndsKeyword(k)) {
                        s.element = ElementOfName(s.name, s.nameLength);
                        if (k == kGreater) {
                            EndTag(s);
                        } else {
                            s.mode = kBeforeAttrName;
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

}  // namespace

char* FilterVisibleText(char* text, std::size_t length, VisibleTextState& state) {
    return Tokenize<true>(text, length, state);
}

char* FilterVisibleTextPlain(char* text, std::size_t length, VisibleTextState& state) {
    return Tokenize<false>(text, length, state);
}
