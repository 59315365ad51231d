// SPDX-License-Identifier: MIT
// The link markup of the link text control. Outside link elements the
// markup is RTF body text, inserted as it stands. A link element runs from
// "<%" to the first "%>" after it; with its "<", "%" and ">" removed, the
// link text stands between the first "$" and the next, the link id between
// the first "#" after that and the next "#": '<%$Home page$#7#%>'.
#pragma once

#include <QString>
#include <QStringView>

// The document every markup is shown in; "<@RAW@>" stands for the
// converted markup. Fonts: 0 MS Sans Serif, 1 Symbol, 2 Times New Roman,
// 3 Arial. Colours: 0 black, 1 blue. Body text is 10-point Times New Roman.
inline constexpr char16_t kLinkRtfTemplate[] =
    uR"({\rtf1\ansi\deff0\deftab720{\fonttbl{\f0\fswiss MS Sans Serif;}{\f1\froman\fcharset2 Symbol;}{\f2\froman Times New Roman;}{\f3\fswiss Arial;}}{\colortbl\red0\green0\blue0;\red0\green0\blue255;}\deflang1033\pard\plain\f2\fs20 <@RAW@>})";
inline constexpr char16_t kLinkRtfRawPlaceholder[] = u"<@RAW@>";

// What an accepted element becomes: a blank, then the link text
// ("<@UTEXT@>") blue and underlined, then plain body text again.
inline constexpr char16_t kLinkRtfSnippet[] = uR"( \plain\f2\fs20\cf1\ul <@UTEXT@>\plain\f2\fs20 )";
inline constexpr char16_t kLinkRtfTextPlaceholder[] = u"<@UTEXT@>";

// Removes every "<", "%" and ">" from element.
void RemoveLinkMarkers(QString& element);

// The link text and id of an element whose markers are removed. The text
// is empty and the id 0 where a marker is missing.
struct LinkElementParts {
    QString text;
    int id = 0;
};
LinkElementParts ParseLinkElement(QStringView element);

// Reads a decimal integer as atoi does: leading blanks skipped, one sign,
// digits up to the first other character; 0 when there are none. Values
// beyond the 32-bit range are held at its ends.
int ParseDecimalLikeAtoi(QStringView text);
