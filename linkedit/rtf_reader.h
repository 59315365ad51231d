// SPDX-License-Identifier: MIT
// Reads the subset of RTF that the program writes into a list of text runs,
// each with its character format. No widget is involved, so the reader is
// tested on its own and the rich-text control only lays the runs out.
//
// Understood: groups, \rtf1, \ansi, \deff, \deftab, the font table (\fN,
// the family words, \fcharset), the colour table (\red, \green, \blue),
// \pard, \plain, \f, \fs, \cf, \ul, \ul0, \ulnone, \b, \b0, \i, \i0, \par,
// \line, \tab, \'hh (Windows-1252), \\, \{, \}, \~, \-, \_ and \bin.
// Unknown control words are skipped; groups marked \* and the destinations
// that hold no body text (style sheet, information, pictures, headers...)
// are skipped whole. Nothing of either ever shows as text.
#pragma once

#include <QRgb>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class RtfFontFamily { kNil, kRoman, kSwiss, kModern, kScript, kDecor, kTech };

struct RtfCharFormat {
    QString fontName;  // empty: the control's own font
    RtfFontFamily fontFamily = RtfFontFamily::kNil;
    int halfPoints = 0;         // font size in half-points; 0: the control's own size
    std::optional<QRgb> color;  // empty: the automatic text colour
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool operator==(const RtfCharFormat&) const = default;
};

// Text in one format. '\n' ends a paragraph, U+2028 is a line break.
struct RtfRun {
    QString text;
    RtfCharFormat format;
};

struct RtfContent {
    std::vector<RtfRun> runs;  // neighbouring runs always differ in format
    int defaultTabTwips = 720;

    QString PlainText() const;
};

// Reads rtf, which begins with "{\rtf". Reading ends with the group that
// opens it; text after that is ignored. Text that does not begin with
// "{\rtf" is read as plain text.
RtfContent ReadRtf(QStringView rtf);

// Plain text in the control's own format; CR LF, CR and LF end paragraphs.
RtfContent ReadPlainText(QStringView text);
