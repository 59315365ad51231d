// SPDX-License-Identifier: MIT
#include "fetch/html_elements.h"

#include <string>
#include <utility>

#include "platform/ascii_case.h"

// Sorts element names into layout kinds and tests whether an element's attributes hide it, with no
// state kept between calls. A name is looked up by walking a fixed table; one that is not there
// counts as inline, so its text stays in the line. The hiding test walks the attribute array and
// hands an inline style to the style test, which searches a folded copy without blanks.
ElementKind KindOfElement(std::string_view name) {
    using K = ElementKind;
    static constexpr std::pair<std::string_view, ElementKind> kKinds[] = {
        {"address", K::kBlock},    {"article", K::kBlock},    {"aside", K::kBlock},
        {"blockquote", K::kBlock}, {"body", K::kBlock},       {"br", K::kBreak},
        {"caption", K::kBlock},    {"center", K::kBlock},     {"dd", K::kBlock},
        {"details", K::kBlock},    {"dialog", K::kBlock},     {"dir", K::kBlock},
        {"div", K::kBlock},        {"dl", K::kBlock},         {"dt", K::kBlock},
        {"fieldset", K::kBlock},   {"figcaption", K::kBlock}, {"figure", K::kBlock},
        {"footer", K::kBlock},     {"form", K::kBlock},       {"h1", K::kBlock},
        {"h2", K::kBlock},         {"h3", K::kBlock},         {"h4", K::kBlock},
        {"h5", K::kBlock},         {"h6", K::kBlock},         {"head", K::kBlock},
        {"header", K::kBlock},     {"hgroup", K::kBlock},     {"hr", K::kBreak},
        {"html", K::kBlock},       {"iframe", K::kDropped},   {"legend", K::kBlock},
        {"li", K::kBlock},         {"main", K::kBlock},       {"menu", K::kBlock},
        {"nav", K::kBlock},        {"noembed", K::kDropped},  {"noframes", K::kDropped},
        {"noscript", K::kDropped}, {"object", K::kDropped},   {"ol", K::kBlock},
        {"optgroup", K::kBlock},   {"option", K::kBlock},     {"p", K::kBlock},
        {"pre", K::kPre},          {"script", K::kDropped},   {"section", K::kBlock},
        {"style", K::kDropped},    {"summary", K::kBlock},    {"table", K::kBlock},
        {"tbody", K::kBlock},      {"td", K::kCell},          {"template", K::kDropped},
        {"tfoot", K::kBlock},      {"th", K::kCell},          {"thead", K::kBlock},
        {"title", K::kTitle},      {"tr", K::kBlock},         {"ul", K::kBlock},
    };
    for (const auto& [known, kind] : kKinds) {
        // The match is exact, so names must come in small letters: "DIV" would fall through to
        // inline.
        if (known == name) {
            return kind;
        }
    }
    return K::kInline;
}

// Dropping blanks and folding case first lets a plain search do: "Display : None;" becomes
// "DISPLAY:NONE;", which holds the first text looked for. Those texts must stay in capitals and
// without blanks, or they would never match.
bool StyleHides(std::string_view style) {
    std::string squeezed;
    for (const char c : style) {
        if (!IsAsciiBlank(static_cast<unsigned char>(c))) {
            squeezed += static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
        }
    }
    return squeezed.find("DISPLAY:NONE") != std::string::npos ||
           squeezed.find("VISIBILITY:HIDDEN") != std::string::npos;
}

bool AttributesHide(const unsigned char* const* attributes) {
    for (auto at = attributes; at != nullptr && at[0] != nullptr; at += 2) {
        const std::string_view name(reinterpret_cast<const char*>(at[0]));
        // Its presence is enough: the value is not looked at, so hidden="false" hides too.
        if (name == "hidden") {
            return true;
        }
        // The null test must come first, as a string_view cannot be made from a null pointer.
        if (name == "style" && at[1] != nullptr &&
            StyleHides(reinterpret_cast<const char*>(at[1]))) {
            return true;
        }
    }
    return false;
}
