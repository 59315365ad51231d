// SPDX-License-Identifier: MIT
// The RTF reader on its own: formats from the tables, character toggles,
// escapes, and what must never show as text.
#include <gtest/gtest.h>

#include <QColor>
#include <QStringList>

#include "linkedit/rtf_reader.h"

namespace {

// Runs as "text" or "[flags]text" (b bold, i italic, u underline), joined by "|".
QString DescribeToggles(const RtfContent& content) {
    QStringList runs;
    for (const RtfRun& run : content.runs) {
        QString flags;
        flags += run.format.bold ? QStringLiteral("b") : QString();
        flags += run.format.italic ? QStringLiteral("i") : QString();
        flags += run.format.underline ? QStringLiteral("u") : QString();
        runs << (flags.isEmpty() ? run.text : QStringLiteral("[%1]%2").arg(flags, run.text));
    }
    return runs.join(u'|');
}

QString ShownText(const char16_t* body) {
    return ReadRtf(QStringLiteral("{\\rtf1\\ansi %1}").arg(QString::fromUtf16(body))).PlainText();
}

}  // namespace

TEST(RtfReader, FontsSizesAndColoursComeFromTheTables) {
    const RtfContent content = ReadRtf(
        uR"({\rtf1\ansi\deff0\deftab360{\fonttbl{\f0\fswiss MS Sans Serif;}{\f1\froman\fcharset2 Symbol;})"
        uR"({\f2\froman Times New Roman;}}{\colortbl\red0\green0\blue0;\red0\green0\blue255;})"
        uR"(\deflang1033\pard\plain\f2\fs20 body \cf1\ul link\plain\f2\fs20  tail\f0\fs30\cf0 x})");

    ASSERT_EQ(content.runs.size(), 4u);
    const RtfRun& body = content.runs[0];
    EXPECT_EQ(body.text, u"body ");
    EXPECT_EQ(body.format.fontName, u"Times New Roman");
    EXPECT_EQ(body.format.fontFamily, RtfFontFamily::kRoman);
    EXPECT_EQ(body.format.halfPoints, 20);
    EXPECT_FALSE(body.format.color.has_value());  // \plain: automatic colour
    EXPECT_FALSE(body.format.underline);

    const RtfRun& link = content.runs[1];
    EXPECT_EQ(link.text, u"link");
    EXPECT_EQ(link.format.fontName, u"Times New Roman");
    EXPECT_EQ(link.format.halfPoints, 20);
    ASSERT_TRUE(link.format.color.has_value());
    EXPECT_EQ(QColor::fromRgb(*link.format.color), QColor(0, 0, 255));
    EXPECT_TRUE(link.format.underline);

    EXPECT_EQ(content.runs[2].text, u" tail");  // one blank ends \fs20, the next is text
    EXPECT_EQ(content.runs[2].format, body.format);

    const RtfRun& last = content.runs[3];
    EXPECT_EQ(last.format.fontName, u"MS Sans Serif");
    EXPECT_EQ(last.format.fontFamily, RtfFontFamily::kSwiss);
    EXPECT_EQ(last.format.halfPoints, 30);
    ASSERT_TRUE(last.format.color.has_value());
    EXPECT_EQ(QColor::fromRgb(*last.format.color), QColor(0, 0, 0));

    EXPECT_EQ(content.defaultTabTwips, 360);
}

TEST(RtfReader, DefaultFontAndAutomaticColourEntries) {
    const RtfContent content = ReadRtf(
        uR"({\rtf1\deff1{\fonttbl\f0\fnil Alpha;\f1\fmodern Beta;}{\colortbl;\red255\green0\blue0;})"
        uR"(a\f0 b\plain c\cf1 d\cf0 e\cf7 f\f9 g})");
    QStringList described;
    for (const RtfRun& run : content.runs) {
        const QString colour =
            run.format.color ? QColor::fromRgb(*run.format.color).name() : QStringLiteral("auto");
        described << QStringLiteral("%1:%2:%3").arg(run.text, run.format.fontName, colour);
    }
    // Text with no \f, or after \plain, takes \deff; an unknown font
    // number shows in the control's own font; an empty colour entry or an
    // unknown colour number is the automatic colour.
    EXPECT_EQ(described.join(u' '),
              u"a:Beta:auto b:Alpha:auto c:Beta:auto d:Beta:#ff0000 ef:Beta:auto g::auto");
}

TEST(RtfReader, CharacterToggles) {
    const struct {
        const char16_t* body;
        const char16_t* expected;
    } cases[] = {
        {uR"(a\b b\b0 c)", u"a|[b]b|c"},
        {uR"(\b1 on\b0 off)", u"[b]on|off"},
        {uR"(\i x\i0 y)", u"[i]x|y"},
        {uR"(\ul u\ul0 v\ul w\ulnone z)", u"[u]u|v|[u]w|z"},
        {uR"(\b\i\ul all\plain none)", u"[biu]all|none"},
        {uR"({\b in}out)", u"[b]in|out"},
        {uR"(\b {\b0 in}out)", u"in|[b]out"},
        {uR"(\pard\b x\pard y)", u"[b]xy"},  // \pard leaves characters alone
    };
    for (const auto& c : cases) {
        const QString body = QString::fromUtf16(c.body);
        EXPECT_EQ(DescribeToggles(ReadRtf(QStringLiteral("{\\rtf1 %1}").arg(body))),
                  QString::fromUtf16(c.expected))
            << body.toStdString();
    }
}

TEST(RtfReader, EscapesAndCharacterSymbols) {
    const struct {
        const char16_t* body;
        const char16_t* expected;
    } cases[] = {
        {uR"(\\\{\})", uR"(\{})"},
        {uR"(caf\'e9 \'80\'96\'93)", u"caf\u00e9 \u20ac\u2013\u201c"},  // Windows-1252
        {uR"(\'4a\'4B)", u"JK"},
        {uR"(\'zz)", u"zz"},  // not hex: nothing decoded
        {uR"(one\par two\line three\tab four)", u"one\ntwo\u2028three\tfour"},
        {uR"(a\~b\-c\_d)", u"a\u00a0b\u00adc\u2011d"},
        {u"a\r\nb\nc", u"abc"},  // line ends in the source show nothing
        {u"a\\\nb", u"a\nb"},    // a backslash before a line end is \par
        {uR"(\fs20x \fs20 y \fs-4z)", u"x y z"},
        {u"\u00e9t\u00e9", u"\u00e9t\u00e9"},  // text beyond ASCII passes through
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(c.body), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.body).toStdString();
    }
}

TEST(RtfReader, UnknownWordsAndSkippedGroupsNeverShow) {
    const struct {
        const char16_t* body;
        const char16_t* expected;
    } cases[] = {
        {uR"(\deflang1033\foo12 x\bar-5y\qc z)", u"xyz"},
        {uR"(a{\*\unknown hidden {nested} text}b)", u"ab"},
        {uR"({\*\generator Msftedit 5.41;}x)", u"x"},
        {uR"({\stylesheet{\s0 Normal;}}a{\info{\title T}{\author A}}b)", u"ab"},
        {uR"({\pict\wmetafile8 0a0b0c}x)", u"x"},
        {uR"({\field{\*\fldinst HYPERLINK "x"}{\fldrslt shown}})", u"shown"},
        {uR"(\bin3 {}}x)", u"x"},              // binary bytes are skipped, braces and all
        {uR"({\unknownword kept})", u"kept"},  // an unknown word alone hides no text
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShownText(c.body), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.body).toStdString();
    }
}

TEST(RtfReader, DocumentGroupBoundsTheReading) {
    EXPECT_EQ(ReadRtf(u"{\\rtf1 a}b").PlainText(), u"a");
    EXPECT_EQ(ReadRtf(u"{\\rtf1 a}}}b{c}").PlainText(), u"a");
    EXPECT_EQ(ReadRtf(u"{\\rtf1 {\\b a").PlainText(), u"a");  // unterminated: what there is
    EXPECT_EQ(ReadRtf(u"{\\rtf1 a\\").PlainText(), u"a");
    EXPECT_TRUE(ReadRtf(u"{\\rtf1}").runs.empty());
}

TEST(RtfReader, TextThatIsNotRtfIsPlainText) {
    const RtfContent content = ReadRtf(u"plain {\\b text}\r\nnext\rlast");
    ASSERT_EQ(content.runs.size(), 1u);
    EXPECT_EQ(content.runs[0].text, u"plain {\\b text}\nnext\nlast");
    EXPECT_EQ(content.runs[0].format, RtfCharFormat{});  // the control's own format
}
