// SPDX-License-Identifier: MIT
// The link text control: markup to RTF, the link list and where the links
// are placed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

#include "tests/linkedit/link_edit_access.h"

namespace {

using LinkList = std::vector<std::pair<QString, int>>;

// Leaves the rectangles out, so a comparison depends on the markup alone and not on fonts or
// layout.
LinkList LinksOf(const CLinkEdit& control) {
    LinkList links;
    for (const CLinkItem& link : control.Links()) {
        links.emplace_back(link.text, link.id);
    }
    return links;
}

// charFormat() describes the character before the cursor, so the cursor goes one past index: the
// format of character 0 is read at position 1. The index must name an existing character.
QTextCharFormat FormatAt(const CLinkEdit& control, int index) {
    QTextCursor cursor(control.document());
    cursor.setPosition(index + 1);
    return cursor.charFormat();
}

// A shown control inside a recording parent, in a known font.
struct ShownLinkEdit {
    NotifyRecorder parent;
    // Declared after parent because its initialiser passes &parent, which then owns the control.
    TestLinkEdit* control = new TestLinkEdit(&parent);

    ShownLinkEdit() {
        parent.resize(420, 120);
        control->setGeometry(0, 0, 420, 80);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        control->setFont(font);
        control->SetDlgCtrlID(1018);
        parent.show();
        // EXPECT and not ASSERT, because the fatal form returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
};

}  // namespace

// An accepted element is shown as a blank and its text. A refused one loses only its <% and %>, so
// <%$Home$#0#%> shows as $Home$#0#. An element that is never closed stays in the text whole.
TEST(LinkEdit, MarkupBecomesLinksAndShownText) {
    // The text is taken from between the "$" signs and the id from between the "#" signs; other
    // characters in the element are dropped. The id is read up to the first character that does
    // not belong to a number, so "12ab" gives 12 and " +42" gives 42, and an id of 0 means
    // refusal.
    const struct {
        const char16_t* markup;
        // Identical elements make one entry here although each of them is shown.
        LinkList links;
        const char16_t* shown;
    } cases[] = {
        {u"<%$Home$#100#%>", {{QStringLiteral("Home"), 100}}, u" Home"},
        {u"Go <%$Home$#1#%> or <%$News$#2#%>.",
         {{QStringLiteral("Home"), 1}, {QStringLiteral("News"), 2}},
         u"Go  Home or  News."},
        {u"<%$Home$#0#%>", {}, u"$Home$#0#"},
        {u"<%$$#5#%>", {}, u"$$#5#"},
        {u"<%$a>b$#5#%>", {{QStringLiteral("ab"), 5}}, u" ab"},
        {u"<%$Home$#12ab#%>", {{QStringLiteral("Home"), 12}}, u" Home"},
        {u"<%$Home$#-3#%>", {{QStringLiteral("Home"), -3}}, u" Home"},
        {u"<%$Home$# +42#%>", {{QStringLiteral("Home"), 42}}, u" Home"},
        {u"<%$Home$#x1#%>", {}, u"$Home$#x1#"},  // letters first read as 0
        {u"<%$Home$7#%>", {}, u"$Home$7#"},      // one "#" only
        {u"<%Home#5#%>", {}, u"Home#5#"},        // no "$" at all
        {u"<%$Home%>", {}, u"$Home"},
        {u"<%>", {}, u""},
        {u"Just text", {}, u"Just text"},
        {u"<%$Home$#1#%> and <%$Home$#1#%>", {{QStringLiteral("Home"), 1}}, u" Home and  Home"},
        {u"<%$Home$#1#%> then <%$Open", {{QStringLiteral("Home"), 1}}, u" Home then <%$Open"},
        {u"a\r\nb<%$Home$#1#%>", {{QStringLiteral("Home"), 1}}, u"ab Home"},
        {u"x<%x$Home$ y #7# z%>", {{QStringLiteral("Home"), 7}}, u"x Home"},
    };
    for (const auto& c : cases) {
        // A new control for each row, so that nothing an earlier row left behind can make a later
        // one pass.
        TestLinkEdit control;
        const QString markup = QString::fromUtf16(c.markup);
        control.SetLinkText(markup);
        EXPECT_EQ(LinksOf(control), c.links) << markup.toStdString();
        EXPECT_EQ(control.toPlainText(), QString::fromUtf16(c.shown)) << markup.toStdString();
        // The markup is kept exactly as given, including line breaks and refused elements that the
        // shown text lacks.
        EXPECT_EQ(control.m_strMarkup, markup);
    }
}

TEST(LinkEdit, LinksAreBlueAndUnderlinedInTenPointTimes) {
    TestLinkEdit control;
    control.SetLinkText(QStringLiteral("See <%$Home$#100#%> now"));
    ASSERT_EQ(control.toPlainText(), u"See  Home now");

    // In "See  Home now" the typed blank is at 3, the link's own blank at 4, "Home" at 5 to 8, and
    // the text after it starts at 9.
    const QTextCharFormat body = FormatAt(control, 0);
    const QTextCharFormat blank = FormatAt(control, 4);  // the snippet's own blank
    const QTextCharFormat link = FormatAt(control, 5);
    const QTextCharFormat after = FormatAt(control, 9);
    for (const QTextCharFormat* format : {&body, &blank, &link, &after}) {
        EXPECT_EQ(format->fontFamilies().toStringList(),
                  QStringList{QStringLiteral("Times New Roman")});
        EXPECT_DOUBLE_EQ(format->fontPointSize(), 10.0);
    }
    EXPECT_FALSE(blank.fontUnderline());
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.foreground().color(), QColor(0, 0, 255));
    // The last letter of the link, to show that the colour reaches its end.
    EXPECT_EQ(FormatAt(control, 8).foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(after.fontUnderline());
    // The property must be absent, not merely black: without it the text takes its colour from the
    // palette.
    EXPECT_FALSE(after.hasProperty(QTextFormat::ForegroundBrush));
}

TEST(LinkEdit, RtfWordsInTheBodyTextTakeEffect) {
    TestLinkEdit control;
    control.SetLinkText(QStringLiteral("plain \\b bold <%$Home$#1#%> after\\par {\\i x}\\{"));
    // The blank after a control word such as \b or \par only ends the word and is not shown. So
    // "bold" starts at 6, "Home" at 12, "after" at 17, and "x" at 23 behind the paragraph break.
    ASSERT_EQ(control.toPlainText(), u"plain bold  Home after\nx{");
    EXPECT_EQ(FormatAt(control, 0).fontWeight(), QFont::Normal);
    EXPECT_EQ(FormatAt(control, 6).fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(control, 12).fontWeight(), QFont::Normal);  // the link's \plain
    // The bold from before the link does not come back after it.
    EXPECT_EQ(FormatAt(control, 17).fontWeight(), QFont::Normal);
    // Italic is set inside the braces and holds for that group.
    EXPECT_TRUE(FormatAt(control, 23).fontItalic());
}

TEST(LinkEdit, EmptyMarkupKeepsTheContentAndLinks) {
    TestLinkEdit control;
    control.SetLinkText(QStringLiteral("<%$Home$#100#%>"));
    // An empty string replaces the stored markup and nothing else: the shown text and the link
    // list stay from the call before.
    control.SetLinkText(QString());
    EXPECT_EQ(control.toPlainText(), u" Home");
    EXPECT_EQ(LinksOf(control), (LinkList{{QStringLiteral("Home"), 100}}));
    EXPECT_TRUE(control.m_strMarkup.isEmpty());

    control.SetLinkText(QStringLiteral("<%$News$#2#%>"));  // replaces both
    EXPECT_EQ(control.toPlainText(), u" News");
    EXPECT_EQ(LinksOf(control), (LinkList{{QStringLiteral("News"), 2}}));
}

TEST(LinkEdit, LinksArePlacedInMarkupOrder) {
    ShownLinkEdit shown;
    TestLinkEdit& control = *shown.control;
    // The plain "Home" comes first, but the Home link is searched for only
    // after the News link's match.
    control.SetLinkText(QStringLiteral("Home <%$News$#1#%> <%$Home$#2#%>"));
    // Each link adds its own blank to the typed one, so "News" fills 6 to 9 and the second "Home"
    // starts at 12.
    ASSERT_EQ(control.toPlainText(), u"Home  News  Home");
    ASSERT_EQ(control.Links().size(), 2u);
    const CLinkItem& news = control.Links().front();
    const CLinkItem& home = control.Links().back();

    // The rectangle covers the link as drawn, in the link's own font: to
    // where the next character starts (a pixel more at most), as high as
    // that font.
    const QPoint newsAt = control.PosFromChar(6);
    // Character 10 is the blank right behind "News", and its left edge is where the drawn word
    // ends.
    const int drawnEnd = control.PosFromChar(10).x();
    // A character format holds just the font attributes set on it; resolve() fills in the others
    // from the document's default font.
    const QFontMetrics drawnFont(
        FormatAt(control, 7).font().resolve(control.document()->defaultFont()));
    EXPECT_EQ(news.rect.left, newsAt.x());
    EXPECT_EQ(news.rect.top, newsAt.y());
    EXPECT_GE(news.rect.right, drawnEnd);
    EXPECT_LE(news.rect.right, drawnEnd + 1);
    EXPECT_EQ(news.rect.bottom - news.rect.top, drawnFont.height());
    // Position 12 and not 0: the plain "Home" at the start was passed over.
    EXPECT_EQ(home.rect.left, control.PosFromChar(12).x());
    EXPECT_GT(home.rect.left, news.rect.right);

    // Saves a picture for looking at when the variable is set; no check depends on it.
    const char* artifacts = std::getenv("TOLVANE_TEST_ARTIFACTS");
    if (artifacts != nullptr) {
        control.grab().save(QDir(QString::fromLocal8Bit(artifacts)).filePath("link_edit.png"));
    }
}

TEST(LinkEdit, IdenticalElementsAreOneLinkPlacedAtTheFirst) {
    ShownLinkEdit shown;
    TestLinkEdit& control = *shown.control;
    control.SetLinkText(QStringLiteral("<%$Home$#1#%> and <%$Home$#1#%>"));
    ASSERT_EQ(control.Links().size(), 1u);
    // Character 0 is the blank in front of the link, so the "H" of the first "Home" is character
    // 1.
    EXPECT_EQ(control.Links().front().rect.left, control.PosFromChar(1).x());
}

TEST(LinkEdit, ALinkNotShownAsAWholeWordStaysUnplaced) {
    ShownLinkEdit shown;
    TestLinkEdit& control = *shown.control;
    // "Home" runs on into "page", so the whole-word search cannot find it.
    control.SetLinkText(QStringLiteral("<%$Home$#1#%>page <%$News$#2#%>"));
    // A link that cannot be placed still keeps its entry in the list.
    ASSERT_EQ(control.Links().size(), 2u);
    EXPECT_TRUE(control.Links().front().rect.IsEmpty());
    // IsEmpty() alone would also accept an empty rectangle at some other place; this shows that
    // the default value was left untouched.
    EXPECT_EQ(control.Links().front().rect, LinkRect{});
    EXPECT_FALSE(control.Links().back().rect.IsEmpty());  // searched from the start again
}

TEST(LinkEdit, RtfStreamCallbackHandsOutTheStringInPieces) {
    const struct {
        const char* data;
        long size;
        std::vector<QByteArray> pieces;
    } cases[] = {
        {"abcdefghij", 4, {"abcd", "efgh", "ij", ""}},
        {"abcd", 4, {"abcd", ""}},
        {"abc", 4, {"abc", ""}},
        {"", 4, {""}},
    };
    for (const auto& c : cases) {
        // Passed as the cookie on each call, so this array carries the progress from one piece to
        // the next.
        QByteArray rest(c.data);
        std::vector<QByteArray> pieces;
        // Has room for more than any size in the table; the callback is told c.size and must keep
        // to that.
        unsigned char buffer[16];
        // The longest row needs four calls. The limit keeps a callback that never reports 0 from
        // looping forever.
        for (int call = 0; call < 10; ++call) {
            long count = -1;
            EXPECT_EQ(TestLinkEdit::RtfStreamCallback(&rest, buffer, c.size, &count), 0);
            // Stored before the test for 0, so the empty last piece is compared too. A full piece
            // does not tell that the data is used up: "abcd" in fours takes a second call, which
            // returns nothing.
            pieces.emplace_back(reinterpret_cast<const char*>(buffer), count);
            if (count == 0) {
                break;
            }
        }
        EXPECT_EQ(pieces, c.pieces) << c.data;
    }
}
