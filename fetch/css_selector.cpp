// SPDX-License-Identifier: MIT
#include "fetch/css_selector.h"

#include <cctype>
#include <vector>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Letters, digits, '-' and '_', and every byte of a non-ASCII character.
bool IsNameByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) != 0 || c == '-' || c == '_' || u >= 0x80;
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// An XPath 1.0 string literal for text, which has no escapes: quoted with
// whichever quote it lacks, or put together with concat() when it has both.
std::string Literal(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) {
        return "'" + std::string(text) + "'";
    }
    if (text.find('"') == std::string_view::npos) {
        return "\"" + std::string(text) + "\"";
    }
    std::string joined = "concat(";
    std::size_t start = 0;
    for (;;) {
        const std::size_t quote = text.find('\'', start);
        if (quote != start) {
            joined += "'" + std::string(text.substr(start, quote - start)) + "',";
        }
        if (quote == std::string_view::npos) {
            break;
        }
        joined += "\"'\",";
        start = quote + 1;
    }
    joined.back() = ')';
    return joined;
}

// A word of a blank-separated list attribute.
std::string HasWord(const std::string& attribute, std::string_view word) {
    return "contains(concat(' ',normalize-space(@" + attribute + "),' '),' " + std::string(word) +
           " ')";
}

class Translator {
public:
    explicit Translator(std::string_view css) : m_css(css) {}

    bool Run(std::string& xpath, std::string& error) {
        std::string out;
        for (;;) {
            SkipBlanks();
            std::string alternative;
            if (!Complex(alternative)) {
                error = m_error;
                return false;
            }
            out += alternative;
            SkipBlanks();
            if (AtEnd()) {
                break;
            }
            if (m_css[m_at] != ',') {
                error = Unexpected();
                return false;
            }
            ++m_at;
            out += " | ";
        }
        xpath = std::move(out);
        return true;
    }

private:
    bool AtEnd() const { return m_at >= m_css.size(); }

    void SkipBlanks() {
        while (!AtEnd() && IsBlank(m_css[m_at])) {
            ++m_at;
        }
    }

    std::string Unexpected() {
        if (AtEnd()) {
            return "the selector ends too early";
        }
        return "unexpected \"" + std::string(m_css.substr(m_at, 12)) + "\"";
    }

    bool Fail(std::string why) {
        m_error = std::move(why);
        return false;
    }

    std::string_view Name() {
        const std::size_t start = m_at;
        while (!AtEnd() && IsNameByte(m_css[m_at])) {
            ++m_at;
        }
        return m_css.substr(start, m_at - start);
    }

    // Compound selectors joined by combinators, up to a comma or the end.
    // "A B > C" becomes //C[parent::B[ancestor::A]]: each element is tested
    // once against its ancestors, where //A//B/C would gather and merge the
    // descendants of every A (which on deeply nested pages takes minutes).
    bool Complex(std::string& out) {
        std::vector<std::string> steps;  // each compound: name and tests
        std::vector<const char*> axes;   // the axis from each step to the one before
        for (;;) {
            std::string step;
            if (!Compound(step)) {
                return false;
            }
            steps.push_back(std::move(step));
            const std::size_t before = m_at;
            SkipBlanks();
            if (AtEnd() || m_css[m_at] == ',') {
                break;
            }
            if (m_css[m_at] == '>') {
                ++m_at;
                SkipBlanks();
                axes.push_back("parent::");
            } else if (m_at > before) {
                axes.push_back("ancestor::");
            } else {
                return Fail(Unexpected());
            }
        }
        std::string condition;
        for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
            condition = "[" + std::string(axes[i]) + steps[i] + condition + "]";
        }
        out = "//" + steps.back() + condition;
        return true;
    }

    // A type selector or '*', then any number of #id, .class and [attr].
    bool Compound(std::string& out) {
        bool any = true;
        if (!AtEnd() && m_css[m_at] == '*') {
            ++m_at;
            out = "*";
        } else {
            const std::string_view type = Name();
            any = !type.empty();
            out = any ? Lower(type) : "*";
        }
        while (!AtEnd()) {
            const char c = m_css[m_at];
            if (c == '#' || c == '.') {
                ++m_at;
                const std::string_view name = Name();
                if (name.empty()) {
                    return Fail(Unexpected());
                }
                out +=
                    c == '#' ? "[@id=" + Literal(name) + "]" : "[" + HasWord("class", name) + "]";
            } else if (c == '[') {
                ++m_at;
                std::string test;
                if (!Attribute(test)) {
                    return false;
                }
                out += "[" + test + "]";
            } else {
                break;
            }
            any = true;
        }
        if (!any) {
            return Fail(Unexpected());
        }
        return true;
    }

    // After '[': a name, then nothing, "=value" or "~=value", then ']'.
    bool Attribute(std::string& test) {
        SkipBlanks();
        const std::string name = Lower(Name());
        if (name.empty()) {
            return Fail(Unexpected());
        }
        SkipBlanks();
        if (!AtEnd() && m_css[m_at] == ']') {
            ++m_at;
            test = "@" + name;
            return true;
        }
        bool word = false;
        if (!AtEnd() && m_css[m_at] == '~') {
            word = true;
            ++m_at;
        }
        if (AtEnd() || m_css[m_at] != '=') {
            return Fail(Unexpected());
        }
        ++m_at;
        SkipBlanks();
        std::string value;
        if (!AtEnd() && (m_css[m_at] == '"' || m_css[m_at] == '\'')) {
            const char quote = m_css[m_at++];
            const std::size_t close = m_css.find(quote, m_at);
            if (close == std::string_view::npos) {
                return Fail("a quoted value is not closed");
            }
            value = m_css.substr(m_at, close - m_at);
            if (value.find('\\') != std::string::npos) {
                return Fail("escapes in values are not understood");
            }
            m_at = close + 1;
        } else {
            value = Name();
            if (value.empty()) {
                return Fail(Unexpected());
            }
        }
        SkipBlanks();
        if (AtEnd() || m_css[m_at] != ']') {
            return Fail(Unexpected());
        }
        ++m_at;
        if (!word) {
            test = "@" + name + "=" + Literal(value);
        } else if (value.empty() || value.find_first_of(" \t\n\r\f") != std::string::npos) {
            test = "false()";  // no single word is empty or holds a blank
        } else if (value.find('\'') != std::string::npos) {
            return Fail("a quote in a ~= value is not understood");
        } else {
            test = HasWord(name, value);
        }
        return true;
    }

    std::string_view m_css;
    std::size_t m_at = 0;
    std::string m_error;
};

}  // namespace

bool CssToXPath(std::string_view css, std::string& xpath, std::string& error) {
    return Translator(css).Run(xpath, error);
}
