// SPDX-License-Identifier: MIT
// The rich-text control: streaming in, finding, character positions,
// measuring and the background colour.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

#include "linkedit/rich_edit_ctrl.h"

namespace {

// A stream over bytes that gives at most chunk bytes a call and fails with
// failWith once failAt bytes have gone (when failAt >= 0).
struct ByteSource {
    // The tests fill this struct by position, as in {bytes, 2, 4, 7} for chunk, failAt and
    // failWith, so the order of the fields matters.
    QByteArray bytes;
    long chunk = 4096;
    qsizetype failAt = -1;
    int failWith = 0;
    // Moves on with each call; a source that has been streamed once is used up.
    qsizetype pos = 0;
    // Includes the last call, the one that reports the end or the error.
    int calls = 0;
};

// Follows the contract of the stream callback: 0 is success, a count of 0 ends the stream, and any
// other return value is an error code.
int ReadByteSource(void* cookie, unsigned char* buffer, long size, long* count) {
    auto& source = *static_cast<ByteSource*>(cookie);
    ++source.calls;
    // Tested before copying and against the start of the chunk, so bytes beyond failAt can still
    // go out if a chunk straddles it.
    if (source.failAt >= 0 && source.pos >= source.failAt) {
        *count = 0;
        return source.failWith;
    }
    // The smallest of what is left, what the caller has room for and the chunk limit. At the end
    // this is 0, which is the signal to stop.
    const long n = static_cast<long>(std::min<qsizetype>(
        {source.bytes.size() - source.pos, static_cast<qsizetype>(size), source.chunk}));
    std::memcpy(buffer, source.bytes.constData() + source.pos, n);
    source.pos += n;
    *count = n;
    return 0;
}

// The error comes back in the EditStream, so it can be read only after StreamIn returns. The
// source is taken by reference to let a test look at its call count afterwards.
long Stream(CRichEditCtrl& control, int format, ByteSource& source, int* error = nullptr) {
    EditStream stream;
    stream.cookie = &source;
    stream.callback = &ReadByteSource;
    const long count = control.StreamIn(format, stream);
    if (error != nullptr) {
        *error = stream.error;
    }
    return count;
}

// Goes in as UTF-8. With failAt left at -1 the source cannot fail, so no error is handed on.
long StreamRtf(CRichEditCtrl& control, const QString& rtf) {
    ByteSource source{rtf.toUtf8()};
    return Stream(control, kStreamFormatRtf, source);
}

// The format of the character at index.
QTextCharFormat FormatAt(const CRichEditCtrl& control, int index) {
    QTextCursor cursor(control.document());
    // charFormat() belongs to the character before the cursor, hence one past index.
    cursor.setPosition(index + 1);
    return cursor.charFormat();
}

}  // namespace

TEST(RichEditCtrl, StreamedRtfReplacesTheContentAndShowsItsFormats) {
    CRichEditCtrl control;
    control.setPlainText(QStringLiteral("old text"));
    const long count = StreamRtf(
        control,
        QStringLiteral(R"({\rtf1\ansi{\fonttbl{\f0\froman Times New Roman;}{\f1\fswiss Arial;}})"
                       R"({\colortbl;\red0\green0\blue255;}\f0\fs20 a\b b\plain\cf1\ul\i c\par)"
                       R"( \f1 d})"));

    // The blank behind \b, \i, \par and \f1 ends the control word and is not text. That leaves a,
    // b, c, the paragraph break and d at 0 to 4, which are the indices used below.
    EXPECT_EQ(control.toPlainText(), u"abc\nd");
    // Counts characters of the resulting text, with the break as one, and not the bytes streamed.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(control.document()->blockCount(), 2);
    // Undo must not be able to bring "old text" back.
    EXPECT_FALSE(control.document()->isUndoAvailable());

    const QTextCharFormat a = FormatAt(control, 0);
    EXPECT_EQ(a.fontFamilies().toStringList(), QStringList{QStringLiteral("Times New Roman")});
    EXPECT_EQ(a.fontStyleHint(), QFont::Serif);
    // RTF gives font sizes in half-points, so \fs20 is 10 points.
    EXPECT_DOUBLE_EQ(a.fontPointSize(), 10.0);
    EXPECT_EQ(a.fontWeight(), QFont::Normal);
    EXPECT_FALSE(a.hasProperty(QTextFormat::ForegroundBrush));  // automatic colour
    EXPECT_EQ(FormatAt(control, 1).fontWeight(), QFont::Bold);

    const QTextCharFormat c = FormatAt(control, 2);
    // \plain drops the bold and the \fs20 and returns to RTF's default of 24 half-points. The
    // colour, underline and italic come after it in the stream and therefore hold.
    EXPECT_DOUBLE_EQ(c.fontPointSize(), 12.0);  // \plain
    // The colour table opens with an empty entry, number 0, for the automatic colour, so \cf1 is
    // the blue one.
    EXPECT_EQ(c.foreground().color(), QColor(0, 0, 255));
    EXPECT_TRUE(c.fontUnderline());
    EXPECT_TRUE(c.fontItalic());
    EXPECT_EQ(c.fontWeight(), QFont::Normal);

    const QTextCharFormat d = FormatAt(control, 4);
    EXPECT_EQ(d.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_EQ(d.fontStyleHint(), QFont::SansSerif);
}

TEST(RichEditCtrl, StreamInPullsEveryChunkAndStopsAtAnError) {
    CRichEditCtrl control;
    // One byte a call: the two bytes of each "é" arrive in separate calls.
    ByteSource bytewise{QByteArray("{\\rtf1 \xc3\xa9t\xc3\xa9\\'e9}"), 1};
    Stream(control, kStreamFormatRtf, bytewise);
    EXPECT_EQ(control.toPlainText(), u"\u00e9t\u00e9\u00e9");
    // One call for each byte, then one more that returns a count of 0.
    EXPECT_EQ(bytewise.calls, bytewise.bytes.size() + 1);

    ByteSource plain{QByteArray("line one\r\nline two {\\b x}")};
    // As plain text the braces and \b are shown literally, and \r\n becomes a single line break.
    Stream(control, kStreamFormatText, plain);
    EXPECT_EQ(control.toPlainText(), u"line one\nline two {\\b x}");

    // Two bytes a call: "ab" and "cd" arrive, then the third call finds pos at 4 and returns 7.
    ByteSource failing{QByteArray("abcdef"), 2, 4, 7};
    int error = 0;
    Stream(control, kStreamFormatText, failing, &error);
    EXPECT_EQ(error, 7);
    EXPECT_EQ(control.toPlainText(), u"abcd");  // what came before the error
}

TEST(RichEditCtrl, FindTextSearchesForwardWithinTheRange) {
    CRichEditCtrl control;
    control.setPlainText(QStringLiteral("Home homework Home2 (Home) home"));
    // Positions in the text: "Home" 0, "homework" 5, "Home2" 14, "(Home)" 20 with its word at 21,
    // and the last "home" 27.
    const unsigned exact = kFindMatchCase | kFindWholeWord;
    const struct {
        unsigned flags;
        long min;
        // Exclusive, with -1 for the end of the text. The match at 21 ends at 25, so a max of 24
        // rejects it and 25 accepts it.
        long max;
        const char16_t* text;
        long expected;
    } cases[] = {
        {exact, 0, -1, u"Home", 0},
        {exact, 1, -1, u"Home", 21},  // "homework" and "Home2" are not whole words
        {exact, 22, -1, u"Home", -1},
        {exact, 0, -1, u"home", 27},
        {kFindMatchCase, 1, -1, u"Home", 14},
        {kFindWholeWord, 1, -1, u"Home", 21},
        {0, 1, -1, u"Home", 5},
        {exact, 1, 24, u"Home", -1},  // the match must end within the range
        {exact, 1, 25, u"Home", 21},
        {exact, 0, -1, u"(Home)", 20},
        {exact, 0, -1, u"", -1},
        {exact | kFindDown, 1, -1, u"Home", 21},
    };
    for (const auto& c : cases) {
        FindTextEx find;
        find.range = CharRange{c.min, c.max};
        find.text = QString::fromUtf16(c.text);
        // The search runs forward with or without kFindDown, and an empty text is never found.
        const long found = control.FindText(c.flags, find);
        EXPECT_EQ(found, c.expected) << find.text.toStdString() << " from " << c.min;
        if (found >= 0) {
            EXPECT_EQ(find.found.min, found);
            // The found range is half-open as well: "Home" at 21 gives 21 and 25.
            EXPECT_EQ(find.found.max, found + find.text.size());
        }
    }
}

TEST(RichEditCtrl, PosFromCharGivesTextAreaCoordinates) {
    CRichEditCtrl control;
    control.resize(300, 80);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    StreamRtf(control, QStringLiteral(R"({\rtf1{\fonttbl{\f0\fswiss DejaVu Sans;}})"
                                      R"(\f0\fs24 Hello world\par second})"));
    const QPoint first = control.PosFromChar(0);
    const QPoint world = control.PosFromChar(6);
    // "Hello world" fills 0 to 10 and the paragraph break is 11, so 12 is the "s" of "second".
    const QPoint second = control.PosFromChar(12);

    const QFontMetrics metrics(FormatAt(control, 0).font());
    // One pixel of tolerance for rounding between the layout and the font metrics.
    EXPECT_NEAR(world.x() - first.x(), metrics.horizontalAdvance(QStringLiteral("Hello ")), 1);
    EXPECT_EQ(world.y(), first.y());
    EXPECT_GE(second.y(), first.y() + metrics.height());
    EXPECT_EQ(second.x(), first.x());
    EXPECT_EQ(first, control.cursorRect(QTextCursor(control.document())).topLeft());

    // Scrolled down, the first line lies above the text area.
    QString lines;
    // Forty lines are far taller than the 80 pixels of the control, so there is something to
    // scroll.
    for (int i = 0; i < 40; ++i) {
        lines += QStringLiteral("line %1\\par ").arg(i);
    }
    StreamRtf(control, QStringLiteral("{\\rtf1 %1}").arg(lines));
    control.verticalScrollBar()->setValue(control.verticalScrollBar()->maximum());
    EXPECT_LT(control.PosFromChar(0).y(), 0);
}

TEST(RichEditCtrl, PosFromCharBeforeTheFirstShowingUsesTheGivenSize) {
    const QString rtf = QStringLiteral(
        R"({\rtf1 one two three four five six seven eight nine ten eleven twelve thirteen})");
    CRichEditCtrl control;
    // Set before streaming and before the first show. Qt holds resize events back while a widget
    // is hidden, so the control has to take up this width without one.
    control.setGeometry(0, 0, 120, 200);  // narrow: the words wrap
    StreamRtf(control, rtf);
    const long last = control.GetTextLength() - 1;
    const QPoint before = control.PosFromChar(last);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    EXPECT_EQ(before, control.PosFromChar(last));
    // Shows that the text did wrap; on a single line the comparison above would hold for any
    // width.
    EXPECT_GT(before.y(), control.PosFromChar(0).y());
}

TEST(RichEditCtrl, GetTextExtentMeasuresInTheControlsOwnFont) {
    CRichEditCtrl control;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(30);
    control.setFont(font);
    // The content is 8 point Times, unlike the 30 pixel control font, so measuring in the font of
    // the content would give a different size.
    StreamRtf(control,
              QStringLiteral(R"({\rtf1{\fonttbl{\f0\froman Times New Roman;}}\f0\fs16 Home})"));
    const QFontMetrics metrics(font);
    EXPECT_EQ(control.GetTextExtent(QStringLiteral("Home")),
              QSize(metrics.horizontalAdvance(QStringLiteral("Home")), metrics.height()));
    EXPECT_EQ(control.GetTextExtent(QString()).width(), 0);
}

TEST(RichEditCtrl, SetBackgroundColorTakesAColorRef) {
    // Red is in the low byte: 212 + 208 * 256 + 200 * 65536 = 13160660.
    EXPECT_EQ(MakeColorRef(212, 208, 200), 13160660u);
    CRichEditCtrl control;
    // Read before any change, as the value to compare with when the system colour is restored.
    const QColor system = QApplication::palette(&control).color(QPalette::Base);

    // The return value is the colour that was in force before the call.
    EXPECT_EQ(control.SetBackgroundColor(false, 13160660), ColorRefFromColor(system));
    EXPECT_EQ(control.palette().color(QPalette::Base), QColor(212, 208, 200));
    EXPECT_EQ(control.viewport()->palette().color(control.viewport()->backgroundRole()),
              QColor(212, 208, 200));

    // With true the system colour comes back and the second argument is ignored: the 0 does not
    // turn the background black.
    EXPECT_EQ(control.SetBackgroundColor(true, 0), 13160660u);
    EXPECT_EQ(control.palette().color(QPalette::Base), system);
}
