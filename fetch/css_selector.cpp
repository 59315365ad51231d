// SPDX-License-Identifier: MIT
#include "fetch/css_selector.h"

#include <cstdint>
#include <vector>

#include "platform/ascii_case.h"

namespace {

// The five characters that CSS counts as blanks. Run() lets these through its check for control
// characters, so a selector may span lines.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (FoldAscii(static_cast<unsigned char>(c)) >= 'A' &&
                          FoldAscii(static_cast<unsigned char>(c)) <= 'F');
}

// Letters, digits, '-' and '_', and every byte of a non-ASCII character.
bool IsNameByte(char c) {
    // The byte is compared as unsigned because char may be signed, and then a byte such as 0xC3
    // would be negative and fail the test for 0x80 and up.
    const auto u = static_cast<unsigned char>(c);
    return IsAsciiLetter(u) || IsDigit(c) || c == '-' || c == '_' || u >= 0x80;
}

// The ASCII letters in small letters; every other byte kept.
std::string Lower(std::string_view text) {
    // Works on bytes, which leaves UTF-8 text valid: each byte of a non-ASCII character is 0x80 or
    // more, so none can be mistaken for a letter. XPath compares names case for case, so element,
    // attribute and pseudo-class names all pass through here first.
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
    }
    return lower;
}

// Appends one code point as one to four bytes, and U+FFFD for those that cannot stand in the XPath
// text. For example 0xE9 takes the two-byte branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives
// 0xA9.
void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        code = 0xFFFD;  // as CSS reads them
    }
    // Characters that no XML text holds (and so no page's tree) stand for
    // U+FFFD too, which XPath can spell.
    if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
        code == 0xFFFF) {
        // Tab, line feed and carriage return are left out of this, since XML text may hold them.
        code = 0xFFFD;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The characters (not bytes) of a UTF-8 text, as XPath counts them.
std::size_t CharacterCount(std::string_view text) {
    // Counts the bytes that are not of the form 10xxxxxx, so each character counts once, at its
    // lead byte. The text must be valid UTF-8, which Run() has checked for the whole selector.
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// A name XPath takes as a name test as it stands (ASCII only: XPath
// leaves out some characters that CSS names may have).
bool IsXPathName(std::string_view name) {
    // An XPath name cannot begin with a digit, '-' or '.', though an escape lets a CSS name do so.
    // Such names are compared as strings through name() instead.
    if (name.empty() || IsDigit(name.front()) || name.front() == '-' || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        // A colon is refused too, because IsNameByte() leaves it out. In a name test XPath would
        // read the part before the colon as a namespace prefix and ask for its binding.
        if ((!IsNameByte(c) && c != '.') || static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Where text is not UTF-8, the place of its first byte that is not (from
// 0); npos when all of it is.
std::size_t FirstNonUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto c = static_cast<unsigned char>(text[at]);
        // The number of bytes that follow the lead byte, with 4 standing for a byte that cannot
        // lead. 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong
        // forms, and 0xF5 and up would pass 0x10FFFF.
        const std::size_t extra = c < 0x80                ? 0
                                  : c >= 0xC2 && c < 0xE0 ? 1
                                  : c >= 0xE0 && c < 0xF0 ? 2
                                  : c >= 0xF0 && c < 0xF5 ? 3
                                                          : 4;
        // A sequence cut off by the end of the text is refused before its bytes are read. The
        // added 1 keeps a plain ASCII byte at the last place from counting as cut off.
        if (extra == 4 || at + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            return at;
        }
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three bytes to follow.
        std::uint32_t code = extra == 0 ? c : c & (0x3F >> extra);
        for (std::size_t i = 1; i <= extra; ++i) {
            const auto next = static_cast<unsigned char>(text[at + i]);
            if ((next & 0xC0) != 0x80) {
                return at;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // A character written with more bytes than it needs is not UTF-8. The bytes E0 80 AF
        // decode to 0x2F, which is below 0x800, so they are refused. Two-byte forms need no such
        // test, as their lead byte starts at 0xC2.
        const bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
        if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return at;
        }
        at += 1 + extra;
    }
    return std::string_view::npos;
}

// An XPath 1.0 string literal for text, which has no escapes: quoted with
// whichever quote it lacks, or put together with concat() when it has both.
std::string Literal(std::string_view text) {
    // Every text taken from the selector enters the XPath through here. Joined in without it, a
    // quote in the text would end the literal early and change the expression.
    if (text.find('\'') == std::string_view::npos) {
        return "'" + std::string(text) + "'";
    }
    if (text.find('"') == std::string_view::npos) {
        return "\"" + std::string(text) + "\"";
    }
    // Each stretch without an apostrophe goes in single quotes and each apostrophe in double
    // quotes. For a'b"c the parts are 'a', then "'", then 'b"c'. Text that gets here holds both
    // quotes, so there are at least the two arguments concat() needs.
    std::string joined = "concat(";
    std::size_t start = 0;
    for (;;) {
        const std::size_t quote = text.find('\'', start);
        // An empty stretch is left out when an apostrophe comes first or follows another. On the
        // last pass quote is npos, which differs from start, so the rest of the text is added even
        // when it is empty.
        if (quote != start) {
            joined += "'" + std::string(text.substr(start, quote - start)) + "',";
        }
        if (quote == std::string_view::npos) {
            break;
        }
        joined += "\"'\",";
        start = quote + 1;
    }
    // Every part was added with a comma after it, so the last comma becomes the closing bracket.
    joined.back() = ')';
    return joined;
}

// An attribute's node test: @name, or for a name XPath cannot spell, the
// attribute of that name.
std::string AttributeNode(const std::string& name) {
    // Attribute names that fail IsXPathName() are matched by comparing name() with a string. Both
    // forms give a node-set, so callers can use the result alike in comparisons and in string
    // functions.
    return IsXPathName(name) ? "@" + name : "@*[name()=" + Literal(name) + "]";
}

// A word of a blank-separated list attribute.
std::string HasWord(const std::string& attribute, std::string_view word) {
    // Blanks are put around both the list and the word so that only whole words match: with the
    // class "note big", the word "big" is found as " big " and the word "no" is not.
    return "contains(concat(' ',normalize-space(" + attribute + "),' ')," +
           Literal(" " + std::string(word) + " ") + ")";
}

// One compound selector: the elements it names and what each must pass.
struct Compound {
    std::string type;                // small letters; empty: any element
    std::vector<std::string> tests;  // XPath conditions on the element
};

// Compound selectors joined by combinators: combinators[i] (' ', '>', '+'
// or '~') stands between compounds[i] and compounds[i + 1]. A relative
// selector (in :has()) has a combinator before its first compound too.
struct Complex {
    // Set by ComplexSelector() to ' ' when no combinator is written. ForwardPath() reads it and
    // Subject() does not.
    char leading = 0;
    std::vector<Compound> compounds;
    // One shorter than compounds once a selector has been read. Subject() and ForwardPath() index
    // it on that footing.
    std::vector<char> combinators;
};

// "p" or "*", with the test that an element of another name than XPath
// can spell needs.
std::string NodeTest(const Compound& compound, std::string& nameTest) {
    // Returns the node test and fills nameTest only when the name has to be compared as a string.
    // Callers pass an empty nameTest, call this first, and then write nameTest right after the
    // node test.
    if (compound.type.empty()) {
        return "*";
    }
    if (IsXPathName(compound.type)) {
        return compound.type;
    }
    nameTest = "[name()=" + Literal(compound.type) + "]";
    return "*";
}

// Each condition gets brackets of its own, so all must hold, and a condition with "or" in it, such
// as that of |=, cannot run into its neighbours.
std::string Tests(const Compound& compound) {
    std::string out;
    for (const std::string& test : compound.tests) {
        out += "[" + test + "]";
    }
    return out;
}

// An element, reached from the one after it by axis: "ancestor::p[...]".
// '+' takes only the element just before, whatever its name, so its name
// is tested on it.
std::string AxisStep(const char* axis, bool adjacent, const Compound& compound) {
    std::string nameTest;
    const std::string test = NodeTest(compound, nameTest);
    // On a sibling axis place 1 is the nearest one, so [1] has to come before the name. For "h1 +
    // p" the step is preceding-sibling::*[1][self::h1]; written as preceding-sibling::h1[1] it
    // would find the nearest h1 even with other elements between.
    if (adjacent) {
        const std::string self = test == "*" ? std::string() : "[self::" + test + "]";
        return std::string(axis) + "*[1]" + self + nameTest + Tests(compound);
    }
    return std::string(axis) + test + nameTest + Tests(compound);
}

// The last compound of selector, with what the ones before it ask of its
// ancestors and earlier siblings as conditions: "A B > C" becomes
// C[parent::B[ancestor::A]]. Each element is tested once against its
// ancestors, where //A//B/C would gather and merge the descendants of
// every A (which on deeply nested pages takes minutes).
std::string Subject(const Complex& selector) {
    // Built from the left, each round wrapping the condition made so far inside the next step. The
    // selector needs at least one compound, because back() is read below.
    std::string condition;
    for (std::size_t i = 0; i + 1 < selector.compounds.size(); ++i) {
        const char combinator = selector.combinators[i];
        // The axes run backwards, from the matched element to what stands before it. '+' and '~'
        // share an axis, and AxisStep() narrows '+' to the nearest sibling.
        const char* axis = combinator == '>'   ? "parent::"
                           : combinator == ' ' ? "ancestor::"
                                               : "preceding-sibling::";
        condition =
            "[" + AxisStep(axis, combinator == '+', selector.compounds[i]) + condition + "]";
    }
    std::string nameTest;
    const std::string test = NodeTest(selector.compounds.back(), nameTest);
    return test + nameTest + Tests(selector.compounds.back()) + condition;
}

// A relative selector as the path from the element it is relative to:
// "> p a" becomes child::p/descendant::a.
std::string ForwardPath(const Complex& selector) {
    std::string path;
    for (std::size_t i = 0; i < selector.compounds.size(); ++i) {
        // The first step uses the leading combinator, and each later step uses the one written
        // before its compound. For ":has(+ p a)" the path is
        // following-sibling::*[1][self::p]/descendant::a.
        const char combinator = i == 0 ? selector.leading : selector.combinators[i - 1];
        const char* axis = combinator == '>'   ? "child::"
                           : combinator == ' ' ? "descendant::"
                                               : "following-sibling::";
        path += (i == 0 ? "" : "/") + AxisStep(axis, combinator == '+', selector.compounds[i]);
    }
    return path;
}

// Joined with or, in brackets when there is more than one.
std::string AnyOf(const std::vector<std::string>& tests) {
    // The tests must not be empty. List() adds at least one selector before it succeeds, which is
    // what Function() relies on.
    if (tests.size() == 1) {
        return tests.front();
    }
    std::string out;
    for (const std::string& test : tests) {
        out += (out.empty() ? "(" : " or ") + test;
    }
    return out + ")";
}

// The pseudo-classes of a page someone looks at, and what to write where
// the markup has the same thing as an attribute.
struct StateClass {
    const char* name;
    const char* instead;  // or null
};
// These names are looked up so that the selector fails with a reason, where translating it would
// yield a query that finds nothing. A null second entry means that no markup to use instead is
// suggested.
constexpr StateClass kStates[] = {
    {"hover", nullptr},
    {"active", nullptr},
    {"focus", nullptr},
    {"focus-within", nullptr},
    {"focus-visible", nullptr},
    {"visited", "a[href]"},
    {"link", "a[href]"},
    {"any-link", "a[href]"},
    {"local-link", nullptr},
    {"target", nullptr},
    {"target-within", nullptr},
    {"checked", "[checked]"},
    {"indeterminate", nullptr},
    {"default", nullptr},
    {"disabled", "[disabled]"},
    {"enabled", ":not([disabled])"},
    {"valid", nullptr},
    {"invalid", nullptr},
    {"user-valid", nullptr},
    {"user-invalid", nullptr},
    {"in-range", nullptr},
    {"out-of-range", nullptr},
    {"required", "[required]"},
    {"optional", ":not([required])"},
    {"read-only", nullptr},
    {"read-write", nullptr},
    {"placeholder-shown", nullptr},
    {"autofill", nullptr},
    {"fullscreen", nullptr},
    {"modal", nullptr},
    {"popover-open", nullptr},
    {"picture-in-picture", nullptr},
    {"playing", nullptr},
    {"paused", nullptr},
    {"current", nullptr},
    {"past", nullptr},
    {"future", nullptr},
    {"open", nullptr},
    {"closed", nullptr},
    {"selected", "[selected]"},
    {"defined", nullptr},
    {"blank", nullptr},
};

// The pseudo-elements that CSS also lets be written with one colon.
constexpr const char* kOldPseudoElements[] = {"before", "after", "first-line", "first-letter"};

// Names written for a pseudo-class that is known under another name.
struct OtherName {
    const char* written;
    const char* meant;
};
// Used only to word the error for a name that is not known; nothing is translated by way of this
// table. The names are compared without their colon and bracket.
constexpr OtherName kOtherNames[] = {
    {"first", ":first-child or :first-of-type"},
    {"last", ":last-child or :last-of-type"},
    {"odd", ":nth-child(odd)"},
    {"even", ":nth-child(even)"},
    {"matches", ":is()"},
    {"any", ":is()"},
    {"-webkit-any", ":is()"},
    {"-moz-any", ":is()"},
    {"eq", ":nth-child()"},
    {"nth", ":nth-child()"},
};

// Reads the selector by recursive descent with one cursor, m_at. A reading method returns true
// with the cursor past what it took, or false with the reason in m_error, and callers hand a false
// straight up. The cursor, depth and error are not reset, so each object serves for one Run().
class Translator {
public:
    explicit Translator(std::string_view css) : m_css(css) {}

    // Sets xpath only on success and error only on failure; the other one is left as it was. "h1,
    // ul > li" gives //h1 | //li[parent::ul].
    bool Run(std::string& xpath, std::string& error) {
        // Comments are skipped here too, so a selector made of blanks and comments alone is
        // reported as empty.
        SkipBlanks();
        if (AtEnd()) {
            error = "the selector is empty";
            return false;
        }
        // Checked before any parsing, since Here(), CharacterCount() and the copying of names
        // count on whole UTF-8 characters.
        if (const std::size_t bad = FirstNonUtf8(m_css); bad != std::string_view::npos) {
            error = "the byte at character " + std::to_string(bad + 1) +
                    " is not UTF-8 text, which a selector must be";
            return false;
        }
        // This also keeps out the zero byte. Peek() gives '\0' at the end of the text, and List()
        // takes closer 0 to mean the end, so a real zero byte would be mixed up with both.
        for (std::size_t i = 0; i < m_css.size(); ++i) {
            const auto c = static_cast<unsigned char>(m_css[i]);
            if ((c < 0x20 && !IsBlank(m_css[i])) || c == 0x7F) {
                error = "character " + std::to_string(i + 1) +
                        " is a control character, which no selector holds";
                return false;
            }
        }
        std::vector<Complex> list;
        // Closer 0 makes the list run to the end of the text, and relative is false because at
        // this level there is no element for a leading combinator to start from.
        if (!List(list, false, 0)) {
            error = m_error;
            return false;
        }
        std::string out;
        for (const Complex& selector : list) {
            out += (out.empty() ? "//" : " | //") + Subject(selector);
        }
        xpath = std::move(out);
        return true;
    }

private:
    bool AtEnd() const { return m_at >= m_css.size(); }
    char Peek(std::size_t ahead = 0) const {
        return m_at + ahead < m_css.size() ? m_css[m_at + ahead] : '\0';
    }

    // Skips blanks and comments (a comment not closed runs to the end);
    // true when there was a blank among them. A comment alone parts two
    // tokens without being a blank: "p/**/a" is no descendant selector.
    bool SkipBlanks(bool blanks = true) {
        bool blank = false;
        for (;;) {
            if (blanks && !AtEnd() && IsBlank(m_css[m_at])) {
                ++m_at;
                blank = true;
            } else if (Peek() == '/' && Peek(1) == '*') {
                const std::size_t end = m_css.find("*/", m_at + 2);
                m_at = end == std::string_view::npos ? m_css.size() : end + 2;
            } else {
                return blank;
            }
        }
    }

    // Keeps the first reason given, and returns false so that callers can write return Fail(...).
    bool Fail(std::string why) {
        if (m_error.empty()) {
            m_error = std::move(why);
        }
        return false;
    }

    // What stands at the current place, for a reason: a character, or the
    // end.
    std::string Here() const {
        if (AtEnd()) {
            return "the end of the selector";
        }
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(m_css[m_at]);
        // Takes the length of the character from its lead byte, so that the message quotes a whole
        // character and stays valid UTF-8.
        if (lead >= 0xC0) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        }
        return "`" + std::string(m_css.substr(m_at, length)) + "` at character " +
               std::to_string(m_at + 1);
    }

    bool Unexpected(const char* expected) {
        return Fail(Here() + " is not understood here: " + expected + " was expected");
    }

    // Counts open brackets, both [ and those of functions. The limit bounds the recursion from
    // List() down through Function() and back, and with it the depth of the XPath. Attribute() and
    // Pseudo() lower the count once their bracket closes, so brackets side by side do not add up;
    // after a failure the count no longer matters.
    bool Enter() {
        if (++m_depth > kMaxCssNesting) {
            return Fail("it nests more than " + std::to_string(kMaxCssNesting) + " levels deep");
        }
        return true;
    }

    // A backslash escape, from the backslash on: the character it stands
    // for, appended to out. False where there is none (a backslash before
    // a line end, or at the end).
    bool Escape(std::string& out) {
        const char next = Peek(1);
        if (next == '\0' || next == '\n' || next == '\r' || next == '\f') {
            return false;
        }
        ++m_at;
        // An escaped character that is not a hex digit stands for itself. Of a multi-byte
        // character only the first byte is taken here; the others are 0x80 or more, and Name() and
        // QuotedText() both take those as they come.
        if (!IsHexDigit(next)) {
            out += m_css[m_at++];
            return true;
        }
        std::uint32_t code = 0;
        // At most six digits are read, so code stays within 24 bits and cannot overflow. Values
        // past the last code point are left to AppendUtf8().
        for (int digits = 0; digits < 6 && !AtEnd() && IsHexDigit(m_css[m_at]); ++digits) {
            const char c = m_css[m_at++];
            const unsigned value = IsDigit(c)
                                       ? static_cast<unsigned>(c - '0')
                                       : FoldAscii(static_cast<unsigned char>(c)) - 'A' + 10u;
            code = code * 16 + value;
        }
        // One blank after the digits belongs to the escape and is dropped, with CR LF counted as
        // one. It lets a hex digit follow: "\41 b" is the name Ab, whereas "\41b" would be read as
        // the single number 0x41B.
        if (Peek() == '\r' && Peek(1) == '\n') {
            m_at += 2;
        } else if (IsBlank(Peek())) {
            ++m_at;
        }
        AppendUtf8(out, code);
        return true;
    }

    // Name characters and escapes, decoded; empty when there are none.
    std::string Name() {
        std::string name;
        while (!AtEnd()) {
            if (IsNameByte(m_css[m_at])) {
                // The first character is not checked, so a name may begin with a digit. Callers
                // for which that matters ask IdentifierAhead() first.
                name += m_css[m_at++];
            } else if (m_css[m_at] != '\\' || !Escape(name)) {
                break;
            }
        }
        return name;
    }

    // Whether an identifier starts here (a name that does not begin with
    // a digit, nor with '-' and a digit).
    bool IdentifierAhead() const {
        std::size_t at = m_at;
        // One '-' is stepped over before looking, so "-moz" starts an identifier and "-5" does
        // not.
        if (at < m_css.size() && m_css[at] == '-') {
            ++at;
        }
        if (at >= m_css.size()) {
            return false;
        }
        const char c = m_css[at];
        return (IsNameByte(c) && !IsDigit(c)) || (c == '\\' && at + 1 < m_css.size());
    }

    // A quoted text, from its quote on, decoded.
    bool QuotedText(std::string& text) {
        const std::size_t start = m_at;
        const char quote = m_css[m_at++];
        while (!AtEnd() && m_css[m_at] != quote) {
            const char c = m_css[m_at];
            // A bare line end stops the text, which is then reported as not closed. The reason
            // names the opening quote, the place where the mistake is easiest to find.
            if (c == '\n' || c == '\r' || c == '\f') {
                break;
            }
            if (c != '\\') {
                text += c;
                ++m_at;
            } else if (Peek(1) == '\n' || Peek(1) == '\f') {
                m_at += 2;  // an escaped line end continues the text
            } else if (Peek(1) == '\r') {
                m_at += Peek(2) == '\n' ? 3 : 2;
            } else if (!Escape(text)) {
                // Only a backslash at the very end of the selector gets here. Stepping over it
                // ends the loop; without that step it would go round for ever.
                ++m_at;
            }
        }
        if (AtEnd() || m_css[m_at] != quote) {
            m_at = start;
            return Fail("the text in quotes that starts at character " + std::to_string(start + 1) +
                        " is not closed: end it with " + std::string(1, quote));
        }
        ++m_at;
        return true;
    }

    // Selectors separated by commas, up to the end (closer 0) or the
    // closing bracket of a function.
    bool List(std::vector<Complex>& list, bool relative, char closer) {
        for (;;) {
            SkipBlanks();
            Complex selector;
            if (!ComplexSelector(selector, relative)) {
                return false;
            }
            list.push_back(std::move(selector));
            SkipBlanks();
            if (AtEnd() && closer == 0) {
                return true;
            }
            // With closer 0 this cannot be true, because Run() has refused zero bytes.
            if (!AtEnd() && m_css[m_at] == closer) {
                return true;
            }
            if (AtEnd()) {
                return Fail("a bracket is not closed: end it with " + std::string(1, closer));
            }
            if (m_css[m_at] != ',') {
                return Unexpected(closer == 0 ? "a combinator (a blank, >, + or ~) or a comma"
                                              : "a combinator, a comma or )");
            }
            ++m_at;
            SkipBlanks();
            if (AtEnd() || m_css[m_at] == closer) {
                return Fail("a comma at character " + std::to_string(m_at) +
                            " is followed by no selector: drop it, or write one after it");
            }
        }
    }

    static bool IsCombinator(char c) { return c == '>' || c == '+' || c == '~'; }

    // Reads compounds and the combinators between them, and stops in front of a comma, a closing
    // bracket or the end. What may stand there depends on the level, so List() decides; a stray
    // ')' at the top level is refused there.
    bool ComplexSelector(Complex& selector, bool relative) {
        if (IsCombinator(Peek())) {
            if (!relative) {
                return Fail("the selector starts with the combinator `" + std::string(1, Peek()) +
                            "`, which needs an element before it, as in `div " + Peek() + " p`");
            }
            selector.leading = m_css[m_at++];
            SkipBlanks();
        } else {
            // With nothing written, :has(p) looks for descendants. Outside :has() the value is set
            // but not read.
            selector.leading = ' ';
        }
        for (;;) {
            Compound compound;
            if (!CompoundSelector(compound)) {
                return false;
            }
            selector.compounds.push_back(std::move(compound));
            const std::size_t before = m_at;
            const bool blank = SkipBlanks();
            const char next = Peek();
            if (AtEnd() || next == ',' || next == ')') {
                return true;
            }
            // Tested before the blank, so the blanks around a written combinator do not count as a
            // descendant combinator: "a > b" has one combinator, '>'.
            if (IsCombinator(next)) {
                ++m_at;
                SkipBlanks();
                if (AtEnd() || Peek() == ',' || Peek() == ')' || IsCombinator(Peek())) {
                    // Goes back and skips the blanks again, which puts the cursor on the
                    // combinator itself, so the reason gives its place and not that of whatever
                    // follows.
                    m_at = before;
                    SkipBlanks();
                    return Fail("the combinator `" + std::string(1, next) + "` at character " +
                                std::to_string(m_at + 1) +
                                " is followed by no selector: write the element it leads to, "
                                "as in `div " +
                                next + " p`");
                }
                selector.combinators.push_back(next);
            } else if (blank) {
                selector.combinators.push_back(' ');
            } else {
                // Reached when something that is no part of a compound follows directly, as in
                // "p$", or when only a comment parts two names.
                return Unexpected("a combinator (a blank, >, + or ~), a comma or the end");
            }
        }
    }

    // A type selector or '*', then any number of #id, .class, [attr] and
    // pseudo-classes.
    bool CompoundSelector(Compound& compound) {
        // Tells "*" from nothing at all, as both leave the type empty. A compound that read
        // nothing is refused at the end.
        bool any = false;
        if (Peek() == '*') {
            ++m_at;
            any = true;
        } else if (IdentifierAhead()) {
            compound.type = Lower(Name());
            any = true;
        }
        // A '|' followed by '=' is left alone, as it is the |= operator and no namespace
        // separator.
        if (Peek() == '|' && Peek(1) != '=') {
            // An empty type with any set means that '*' was read, so this is "*|". A name before
            // the bar, or nothing at all, is refused.
            if (compound.type.empty() && any) {
                ++m_at;  // *|: in any namespace, which an HTML page's elements all are
                if (Peek() == '*') {
                    ++m_at;
                } else if (IdentifierAhead()) {
                    compound.type = Lower(Name());
                } else {
                    return Unexpected("an element name or *");
                }
            } else {
                return Fail("`" + compound.type +
                            "|` names a namespace, which the elements of "
                            "an HTML page have none of here: write the name without it");
            }
        }
        for (;;) {
            SkipBlanks(false);
            const char c = Peek();
            if (c == '#' || c == '.') {
                ++m_at;
                const std::string name = Name();
                if (name.empty()) {
                    --m_at;
                    return Unexpected(c == '#' ? "an id after #" : "a class name after .");
                }
                if (c == '#') {
                    // Each part adds a condition to the same element: "p#a.b" becomes p[@id='a']
                    // followed by a second pair of brackets with the class test.
                    compound.tests.push_back("@id=" + Literal(name));
                } else {
                    compound.tests.push_back(AttributeTest("@class", '~', name));
                }
            } else if (c == '[') {
                std::string test;
                if (!Attribute(test)) {
                    return false;
                }
                compound.tests.push_back(std::move(test));
            } else if (c == ':') {
                if (!Pseudo(compound)) {
                    return false;
                }
            } else {
                break;
            }
            any = true;
        }
        if (!any) {
            return Unexpected("an element name, *, #id, .class, [attribute] or :pseudo-class");
        }
        return true;
    }

    // From '[': a name, then nothing or an operator and a value, then ']'.
    bool Attribute(std::string& test) {
        // The place of the bracket is kept for the reasons given when it is not closed. The tests
        // that follow see the end of the text as '\0' from Peek(), which fits none of the
        // characters they look for.
        const std::size_t open = m_at++;
        if (!Enter()) {
            return false;
        }
        SkipBlanks();
        if (!IdentifierAhead()) {
            return Unexpected("an attribute name");
        }
        const std::string attribute = AttributeNode(Lower(Name()));
        SkipBlanks();
        if (Peek() == '|' && Peek(1) != '=') {
            return Fail("`[" + std::string(m_css.substr(open + 1, m_at - open - 1)) +
                        "|` names a namespace, which an HTML page's attributes have none of "
                        "here: write the attribute's name without it");
        }
        if (Peek() == ']') {
            ++m_at;
            --m_depth;
            // A node-set counts as true when it is not empty, so @href alone asks whether the
            // attribute is there, whatever its value.
            test = attribute;
            return true;
        }
        // An operator is known by its first character, '=' being the plain one, and that character
        // is what AttributeTest() chooses by.
        char op = '=';
        if (Peek() != '=') {
            op = Peek();
            if (op != '~' && op != '|' && op != '^' && op != '$' && op != '*') {
                return AtEnd() ? Fail("the bracket [ at character " + std::to_string(open + 1) +
                                      " is not closed: end it with ]")
                               : Unexpected("], =, ~=, |=, ^=, $= or *=");
            }
            ++m_at;
            if (Peek() != '=') {
                return Unexpected("=");
            }
        }
        ++m_at;
        SkipBlanks();
        std::string value;
        if (Peek() == '"' || Peek() == '\'') {
            if (!QuotedText(value)) {
                return false;
            }
        } else {
            // A bare value may begin with a digit, as in [width=100], because IdentifierAhead() is
            // not asked here.
            value = Name();
            if (value.empty()) {
                return Unexpected("a value, bare or in quotes");
            }
        }
        SkipBlanks();
        // A word after the value is read ahead so that a case flag gets a reason of its own.
        // Anything else puts the cursor back and is reported as a missing ].
        if (IdentifierAhead()) {
            const std::size_t flag = m_at;
            const std::string word = Name();
            if ((word == "i" || word == "I" || word == "s" || word == "S") && Peek() == ']') {
                m_at = flag;
                return Fail("the flag `" + word + "` of an attribute test is not understood: " +
                            "values are matched exactly as written; drop it");
            }
            m_at = flag;
        }
        if (Peek() != ']') {
            return AtEnd() ? Fail("the bracket [ at character " + std::to_string(open + 1) +
                                  " is not closed: end it with ]")
                           : Unexpected("]");
        }
        ++m_at;
        --m_depth;
        test = AttributeTest(attribute, op, value);
        return true;
    }

    // Makes the condition for one operator; op is one of = ~ | ^ $ *, and attribute is a node-set
    // from AttributeNode() or @class. An absent attribute is an empty node-set, which equals no
    // string, so [title=""] needs the attribute to be present.
    static std::string AttributeTest(const std::string& attribute, char op,
                                     const std::string& value) {
        const std::string literal = Literal(value);
        switch (op) {
            case '=':
                return attribute + "=" + literal;
            case '~':
                // No single word is empty or holds a blank.
                if (value.empty() || value.find_first_of(" \t\n\r\f") != std::string::npos) {
                    return "false()";
                }
                return HasWord(attribute, value);
            case '|':
                // Matches the value itself or the value and a hyphen: "en" fits en and en-US but
                // not eng.
                return attribute + "=" + literal + " or starts-with(" + attribute + "," +
                       Literal(value + "-") + ")";
            case '^':
                // An empty value must match nothing in CSS, while starts-with() and contains() are
                // true for an empty string, so these operators answer false() for it.
                return value.empty() ? "false()" : "starts-with(" + attribute + "," + literal + ")";
            case '$':
                return value.empty()
                           ? "false()"
                           : "substring(" + attribute + ",string-length(" + attribute + ")-" +
                                 std::to_string(CharacterCount(value) - 1) + ")=" + literal;
            default:  // '*'
                return value.empty() ? "false()" : "contains(" + attribute + "," + literal + ")";
        }
    }

    // The part of the selector from start to here, for a reason.
    std::string Written(std::size_t start) const {
        return std::string(m_css.substr(start, m_at - start));
    }

    // From ':': a pseudo-class, its test added to compound.
    bool Pseudo(Compound& compound) {
        const std::size_t start = m_at++;
        if (Peek() == ':') {
            ++m_at;
            const std::string name = Name();
            return Fail("`::" + name +
                        "` is a pseudo-element, a part of how an element is drawn and no "
                        "element of the page; it matches nothing here: drop it");
        }
        if (!IdentifierAhead()) {
            return Unexpected("a pseudo-class's name after :");
        }
        const std::string name = Lower(Name());
        if (Peek() == '(') {
            ++m_at;
            if (!Enter()) {
                return false;
            }
            SkipBlanks();
            std::string test;
            if (!Function(name, start, compound, test)) {
                return false;
            }
            SkipBlanks();
            if (Peek() != ')') {
                return AtEnd() ? Fail("`:" + name + "(` at character " + std::to_string(start + 1) +
                                      " is not closed: end it with )")
                               : Unexpected(")");
            }
            ++m_at;
            --m_depth;
            // Added only once the closing bracket has been read.
            compound.tests.push_back(std::move(test));
            return true;
        }
        const std::string& type = compound.type;
        // The siblings of the same name as an XPath step. It stays empty when the compound has no
        // element name, and the of-type tests then refuse.
        const std::string ofType = type.empty()        ? ""
                                   : IsXPathName(type) ? type
                                                       : "*[name()=" + Literal(type) + "]";
        // The refusal covers "*:first-of-type" as well, because '*' leaves the type empty.
        const auto needsType = [&]() {
            return Fail("`:" + name + "` needs an element name before it, as in `p:" + name +
                        "`: XPath 1.0 cannot compare an element's name with its siblings'");
        };
        if (name == "first-child") {
            compound.tests.push_back("not(preceding-sibling::*)");
        } else if (name == "last-child") {
            compound.tests.push_back("not(following-sibling::*)");
        } else if (name == "only-child") {
            // Without parent::* the topmost element would pass, as it has no siblings either.
            // :first-child and :last-child have no such condition and do match it.
            compound.tests.push_back(
                "parent::* and not(preceding-sibling::*) and not(following-sibling::*)");
        } else if (name == "first-of-type" || name == "last-of-type" || name == "only-of-type") {
            if (ofType.empty()) {
                return needsType();
            }
            // For "p:first-of-type" this is not(preceding-sibling::p); elements with other names
            // may stand before it.
            const std::string before = "not(preceding-sibling::" + ofType + ")";
            const std::string after = "not(following-sibling::" + ofType + ")";
            compound.tests.push_back(name == "first-of-type" ? before
                                     : name == "last-of-type"
                                         ? after
                                         : "parent::* and " + before + " and " + after);
        } else if (name == "empty") {
            // Neither child elements nor text may be present. A single blank counts as text, while
            // a comment does not, because it is no part of the element's string value.
            compound.tests.push_back("not(*) and not(string-length())");
        } else if (name == "root" || name == "scope") {
            // The topmost element has a parent node, the document, but no parent element, and the
            // axis step with * sees elements only.
            compound.tests.push_back("not(parent::*)");
        } else {
            for (const StateClass& state : kStates) {
                if (name == state.name) {
                    std::string why = "`:" + name +
                                      "` is a state of a page being looked at; it matches "
                                      "nothing here";
                    if (state.instead != nullptr) {
                        why += std::string(": for the markup's own attribute write `") +
                               state.instead + "`";
                    }
                    return Fail(why);
                }
            }
            for (const char* element : kOldPseudoElements) {
                if (name == element) {
                    return Fail("`:" + name +
                                "` is a pseudo-element, a part of how an element is drawn "
                                "and no element of the page; it matches nothing here: drop it");
                }
            }
            return UnknownPseudo(":" + name);
        }
        return true;
    }

    bool UnknownPseudo(const std::string& written) {
        // Cuts out the name between the colon and the bracket: ":eq(2)" gives eq. With no bracket,
        // find() gives npos, and the count is so large that the whole rest is taken.
        const std::string bare = written.substr(1, written.find('(') - 1);
        for (const OtherName& other : kOtherNames) {
            if (bare == other.written) {
                return Fail("`" + written + "` is not a pseudo-class known here: write " +
                            other.meant);
            }
        }
        return Fail("`" + written + "` is not a pseudo-class known here");
    }

    // After "name(": the argument of a functional pseudo-class, up to its
    // closing bracket, as the test it makes.
    bool Function(const std::string& name, std::size_t start, const Compound& compound,
                  std::string& test) {
        if (name == "not" || name == "is" || name == "where" || name == "has") {
            const bool relative = name == "has";
            std::vector<Complex> list;
            if (Peek() == ')') {
                return Fail("`:" + name + "()` holds no selector: write one in it");
            }
            if (!List(list, relative, ')')) {
                return false;
            }
            std::vector<std::string> tests;
            for (const Complex& selector : list) {
                // :has() looks outward from the element, so its selectors become paths, and a path
                // that finds anything is true. The others ask about the element itself: ":not(ul >
                // li)" becomes not(self::li[parent::ul]).
                tests.push_back(relative ? ForwardPath(selector) : "self::" + Subject(selector));
            }
            test = name == "not" ? "not(" + AnyOf(tests) + ")" : AnyOf(tests);
            return true;
        }
        if (name == "contains" || name == "lang") {
            std::string text;
            if (Peek() == '"' || Peek() == '\'') {
                if (!QuotedText(text)) {
                    return false;
                }
            } else {
                text = Name();
                if (text.empty()) {
                    return Unexpected(name == "lang" ? "a language, such as en"
                                                     : "a text in quotes");
                }
            }
            if (name == "contains") {
                // The dot is the text of the element with all its descendants, so the ancestors of
                // a matching element match as well.
                test = "contains(.," + Literal(text) + ")";
            } else {
                // On this axis place 1 is the nearest element, so the closest lang attribute
                // decides and outer ones are ignored. The hyphen added to both sides stops at
                // whole subtags: "en" fits en-US, since "en-us-" starts with "en-", but not eng.
                // XPath 1.0 has no lower-case function, hence translate().
                test =
                    "ancestor-or-self::*[@lang][1][starts-with(concat(translate(@lang,"
                    "'ABCDEFGHIJKLMNOPQRSTUVWXYZ','abcdefghijklmnopqrstuvwxyz'),'-')," +
                    Literal(Lower(text) + "-") + ")]";
            }
            return true;
        }
        const bool last = name == "nth-last-child" || name == "nth-last-of-type";
        const bool ofType = name == "nth-of-type" || name == "nth-last-of-type";
        if (!ofType && !last && name != "nth-child") {
            // The name is not known. The text up to the next bracket is copied as it was written,
            // so that the reason can quote it.
            std::size_t close = m_css.find(')', m_at);
            close = close == std::string_view::npos ? m_css.size() : close + 1;
            m_at = start;
            const std::string written(m_css.substr(start, close - start));
            return UnknownPseudo(written);
        }
        if (ofType && compound.type.empty()) {
            return Fail("`:" + name + "()` needs an element name before it, as in `p:" + name +
                        "(2)`: XPath 1.0 cannot compare an element's name with its siblings'");
        }
        // Both must start at 0, because Series() sets only what is written: "5" leaves a alone and
        // "2n" leaves b alone.
        long long a = 0;
        long long b = 0;
        if (!Series(name, a, b)) {
            return false;
        }
        // The :nth-last- forms count the siblings after the element, which makes the last one
        // number 1.
        std::string siblings = last ? "following-sibling::" : "preceding-sibling::";
        if (!ofType) {
            siblings += "*";
        } else if (IsXPathName(compound.type)) {
            siblings += compound.type;
        } else {
            siblings += "*[name()=" + Literal(compound.type) + "]";
        }
        test = SeriesTest("count(" + siblings + ")", a, b);
        return true;
    }

    // The an+b of :nth-child() and its kin: odd, even, a whole number, or
    // a, n and b with their signs ("2n+1", "-n+3", "n").
    bool Series(const std::string& name, long long& a, long long& b) {
        const std::size_t start = m_at;
        std::size_t end = m_css.find(')', m_at);
        if (end == std::string_view::npos) {
            end = m_css.size();
        }
        std::string text;
        // Copies the argument in small letters and without blanks, so " 2N + 1 " is compared and
        // read as 2n+1.
        for (std::size_t i = m_at; i < end; ++i) {
            const char c = m_css[i];
            if (IsBlank(c)) {
                // Blanks may stand around the sign of b, not inside a number.
                if (!text.empty() && IsDigit(text.back()) && i + 1 < end) {
                    std::size_t next = i;
                    while (next < end && IsBlank(m_css[next])) {
                        ++next;
                    }
                    if (next < end && IsDigit(m_css[next])) {
                        text += ' ';
                    }
                }
                continue;
            }
            text += static_cast<char>(LowerAscii(static_cast<unsigned char>(c)));
        }
        const std::string form = "`:" + name + "(" + std::string(Trimmed(start, end)) + ")`";
        const auto refuse = [&]() {
            m_at = start;
            // Looked for in the copy without blanks, where "2 of .a" reads 2of.a, to give that
            // form a reason of its own.
            if (text.find("of") != std::string::npos) {
                return Fail(form +
                            ": `of` a selector is not understood here; write the "
                            "series alone, as in `:" +
                            name + "(2n+1)`");
            }
            return Fail(form +
                        " is not understood: write odd, even, a number or a series an+b, as "
                        "in `:" +
                        name + "(2n+1)`");
        };
        if (text == "odd") {
            a = 2;
            b = 1;
        } else if (text == "even") {
            a = 2;
            b = 0;
        } else {
            std::size_t at = 0;
            // Reads digits from at on. False means that there were none, or that more digits
            // followed once the value had passed 1,000,000,000. The value can therefore reach
            // 10,000,000,009 at most, far within a long long.
            const auto number = [&](long long& value) {
                const std::size_t from = at;
                value = 0;
                while (at < text.size() && IsDigit(text[at])) {
                    if (value > 1'000'000'000) {
                        return false;
                    }
                    value = value * 10 + (text[at++] - '0');
                }
                return at > from;
            };
            long long sign = 1;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
                sign = text[at++] == '-' ? -1 : 1;
            }
            long long value = 0;
            const bool digits = number(value);
            if (at < text.size() && text[at] == 'n') {
                ++at;
                // With no digits before the n the factor is 1, so "-n+3" gives a = -1 and b = 3. A
                // number that was too long cannot slip in here as 1, because at then stands on a
                // digit and not on the n.
                a = sign * (digits ? value : 1);
                if (at < text.size()) {
                    if (text[at] != '+' && text[at] != '-') {
                        return refuse();
                    }
                    const long long bSign = text[at++] == '-' ? -1 : 1;
                    // A sign has to be followed by a number, so "2n+" is refused.
                    if (!number(value)) {
                        return refuse();
                    }
                    b = bSign * value;
                }
            } else if (digits) {
                b = sign * value;
            } else {
                return refuse();
            }
            // Anything left over refuses the whole argument, as in "2n+1x" or the kept blank in "1
            // 2".
            if (at != text.size()) {
                return refuse();
            }
        }
        // Stops on the closing bracket, which Pseudo() takes. When there is none this is the end
        // of the text, and Pseudo() reports the open bracket.
        m_at = end;
        return true;
    }

    std::string_view Trimmed(std::size_t start, std::size_t end) const {
        while (start < end && IsBlank(m_css[start])) {
            ++start;
        }
        while (end > start && IsBlank(m_css[end - 1])) {
            --end;
        }
        return m_css.substr(start, end - start);
    }

    // The test that an element's place k (1 for the first), counted as
    // count + 1 along its siblings, is a*n + b for some n >= 0.
    static std::string SeriesTest(const std::string& count, long long a, long long b) {
        const long long c = b - 1;  // count for n = 0
        // A series without n is one fixed place: "3" asks for a count of 2. It has to be dealt
        // with first, since a step of 0 would divide by zero below. Place 0 and negative places
        // match nothing.
        if (a == 0) {
            return c < 0 ? "false()" : count + "=" + std::to_string(c);
        }
        const long long step = a < 0 ? -a : a;
        // In C++ the remainder of a negative number is negative or zero, while a count is not
        // negative, so rest is brought into 0 to step - 1. For 3n-1, c is -2, and (-2 + 3) % 3
        // gives 1: counts 1, 4, 7, which are places 2, 5, 8.
        const long long rest = ((c % step) + step) % step;
        std::vector<std::string> tests;
        // The series starts at b, so earlier places with the same remainder must be kept out. 3n+5
        // gives c = 4 and asks for a count of at least 4 with count mod 3 = 1; without the lower
        // bound place 2 would match too.
        if (a > 0 && c > 0) {
            tests.push_back(count + ">=" + std::to_string(c));
        }
        // With a negative a the places run down from b, so c is an upper bound. "-n+3" gives
        // count<=2, the first three; when b is below 1 there is no place at all.
        if (a < 0) {
            if (c < 0) {
                return "false()";
            }
            tests.push_back(count + "<=" + std::to_string(c));
        }
        // With a step of 1 every count fits the remainder, so only the bound is needed.
        if (step != 1) {
            tests.push_back(count + " mod " + std::to_string(step) + "=" + std::to_string(rest));
        }
        // Left for series that take in every place, such as "n" or "n+1". The condition must not
        // be empty, because it goes between brackets.
        if (tests.empty()) {
            return "true()";
        }
        std::string out;
        for (const std::string& test : tests) {
            out += (out.empty() ? "" : " and ") + test;
        }
        return out;
    }

    // A view of the caller's text, not a copy, so that text has to outlive the Translator.
    std::string_view m_css;
    std::size_t m_at = 0;
    // The number of brackets open at the cursor, kept by Enter() and by the methods that close
    // them.
    int m_depth = 0;
    std::string m_error;
};

}  // namespace

bool CssToXPath(std::string_view css, std::string& xpath, std::string& error) {
    // The Translator lives for this one call, so css is not needed after it returns, and both
    // results are strings of their own.
    return Translator(css).Run(xpath, error);
}
