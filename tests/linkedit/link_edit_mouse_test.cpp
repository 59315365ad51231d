// SPDX-License-Identifier: MIT
// The link text control under the mouse: the hit test, the hand pointer and
// the click notification to the parent.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "linkedit/hand_cursor.h"
#include "tests/linkedit/link_edit_access.h"

namespace {

// Delivers the event synchronously: the handlers have run when this returns, so a test can check
// their effect at once. The point is in area's own coordinates.
void SendMouse(QWidget* area, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    // Qt reports the held buttons as they are after the event: a press includes its own button, a
    // release no longer does.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::MouseButtons();
    QMouseEvent event(type, QPointF(at), area->mapToGlobal(QPointF(at)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(area, &event);
}

// A scroll area gets its mouse input through the viewport, and the link rectangles are in viewport
// coordinates too.
void MoveTo(CLinkEdit& control, QPoint at) {
    SendMouse(control.viewport(), QEvent::MouseMove, at);
}

void Click(CLinkEdit& control, QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    SendMouse(control.viewport(), QEvent::MouseButtonPress, at, button);
    SendMouse(control.viewport(), QEvent::MouseButtonRelease, at, button);
}

// Lies inside any non-empty rectangle at non-negative coordinates: {10, 20, 50, 40} gives (30,
// 30).
QPoint CentreOf(const LinkRect& rect) {
    return QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
}

// A shown control with one link, "Home" (id 100), inside a recording parent.
class LinkEditMouse : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, so no test goes on to aim at a
    // missing or empty rectangle.
    void SetUp() override {
        parent.resize(400, 100);
        // Owned by parent through Qt's object tree, so the fixture does not delete it.
        control = new TestLinkEdit(&parent);
        control->setGeometry(0, 0, 400, 60);
        control->SetDlgCtrlID(1018);
        control->SetLinkText(QStringLiteral("Visit <%$Home$#100#%> today"));
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // Has to come before front(), which is undefined on an empty list.
        ASSERT_EQ(control->Links().size(), 1u);
        link = control->Links().front().rect;
        ASSERT_FALSE(link.IsEmpty());
    }

    NotifyRecorder parent;
    TestLinkEdit* control = nullptr;
    LinkRect link;
};

}  // namespace

// Rectangles are half-open: {10, 20, 50, 40} covers x from 10 to 49 and y from 20 to 39, so (49,
// 39) hits while (50, 30) and (30, 40) miss.
TEST(LinkFromPoint, LeftAndTopEdgesHitRightAndBottomMiss) {
    TestLinkEdit control;
    ASSERT_TRUE(control.AddLink(QStringLiteral("first"), LinkRect{10, 20, 50, 40}, 1));
    ASSERT_TRUE(control.AddLink(QStringLiteral("unplaced"), LinkRect{}, 2));
    // The point (70, 30) lies inside this rectangle and is still expected to miss, because the hit
    // test gives up at the empty rectangle before it. The order of the list therefore matters.
    ASSERT_TRUE(control.AddLink(QStringLiteral("after"), LinkRect{60, 20, 90, 40}, 3));
    const struct {
        QPoint point;
        int expectedId;  // 0: a miss
    } cases[] = {
        {{10, 20}, 1}, {{49, 39}, 1}, {{30, 30}, 1}, {{50, 30}, 0}, {{30, 40}, 0},
        {{9, 30}, 0},  {{30, 19}, 0}, {{70, 30}, 0},  // beyond the unplaced link: never hit
    };
    for (const auto& c : cases) {
        CLinkItem found;
        const bool hit = control.LinkFromPoint(c.point, found);
        EXPECT_EQ(hit ? found.id : 0, c.expectedId) << c.point.x() << "," << c.point.y();
    }

    TestLinkEdit empty;
    CLinkItem none;
    EXPECT_FALSE(empty.LinkFromPoint(QPoint(0, 0), none));
    // Empty text and id 0 are both refused without leaving an entry. That is also why 0 can stand
    // for a miss in the table above.
    EXPECT_FALSE(empty.AddLink(QString(), LinkRect{0, 0, 5, 5}, 4));
    EXPECT_FALSE(empty.AddLink(QStringLiteral("x"), LinkRect{0, 0, 5, 5}, 0));
    EXPECT_TRUE(empty.Links().empty());
}

TEST_F(LinkEditMouse, ClickOnALinkNotifiesTheParentOnce) {
    // A press and a release are both sent, so one notification means that just one of the two
    // triggers it.
    Click(*control, CentreOf(link));
    ASSERT_EQ(parent.received.size(), 1u);
    const ReceivedNotify& notify = parent.received.front();
    EXPECT_EQ(notify.idCtrl, 1018);
    EXPECT_EQ(notify.header.hwndFrom, control);
    EXPECT_EQ(notify.header.idFrom, 1018);
    // The code field carries the id of the link, while idCtrl and idFrom both carry the id given
    // to the control in SetUp.
    EXPECT_EQ(notify.header.code, 100);
    // The control's own click handling ran first: the caret already
    // stood in the link when the parent heard of the click.
    EXPECT_GE(notify.caretAtNotify, 7);
    // "Visit " takes positions 0 to 5 and the link's own blank 6, so "Home" fills 7 to 10 and 11
    // is the caret position just behind it.
    EXPECT_LE(notify.caretAtNotify, 11);
}

TEST_F(LinkEditMouse, OtherClicksSendNothing) {
    Click(*control, QPoint(link.right + 40, CentreOf(link).y()));
    // The column at right is the first one outside the link.
    Click(*control, QPoint(link.right, link.top));
    Click(*control, CentreOf(link), Qt::RightButton);
    Click(*control, CentreOf(link), Qt::MiddleButton);
    EXPECT_TRUE(parent.received.empty());

    // A parent that takes no notifications hears nothing, and nothing breaks.
    QWidget plainParent;
    TestLinkEdit* orphan = new TestLinkEdit(&plainParent);
    orphan->resize(400, 60);
    orphan->SetLinkText(QStringLiteral("<%$Home$#100#%>"));
    Click(*orphan, CentreOf(orphan->Links().front().rect));
}

TEST_F(LinkEditMouse, HandOverALinkOnly) {
    QWidget* area = control->viewport();
    // The hand is a bitmap cursor, so its shape can be told from the control's own only if that
    // one is not a bitmap; the next line makes sure of it.
    const Qt::CursorShape own = area->cursor().shape();
    ASSERT_NE(own, Qt::BitmapCursor);

    MoveTo(*control, CentreOf(link));
    EXPECT_EQ(area->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(area->cursor().hotSpot(), QPoint(6, 0));

    // Steps over the edges by single pixels: left - 1 is outside, left is inside, bottom is
    // outside again. Each exit has to bring back the former shape, not just leave the hand in
    // place.
    MoveTo(*control, QPoint(link.left - 1, link.top));
    EXPECT_EQ(area->cursor().shape(), own);
    MoveTo(*control, QPoint(link.left, link.top));
    EXPECT_EQ(area->cursor().shape(), Qt::BitmapCursor);
    MoveTo(*control, QPoint(link.left, link.bottom));
    EXPECT_EQ(area->cursor().shape(), own);
}

TEST_F(LinkEditMouse, WithoutTheHandCursorClicksStillNotify) {
    // Emptied after construction, so the control has no hand to show; the hit test and the
    // notification must not depend on it.
    control->m_hHandCursor.reset();
    QWidget* area = control->viewport();
    const Qt::CursorShape own = area->cursor().shape();
    MoveTo(*control, CentreOf(link));
    EXPECT_EQ(area->cursor().shape(), own);
    Click(*control, CentreOf(link));
    ASSERT_EQ(parent.received.size(), 1u);
    EXPECT_EQ(parent.received.front().header.code, 100);
}

TEST(HandCursor, IsAMonochromeHandWithItsHotSpotOnTheFingertip) {
    const std::optional<QCursor> hand = LoadCursorResource(kHandCursorId);
    ASSERT_TRUE(hand.has_value());
    EXPECT_EQ(hand->hotSpot(), QPoint(6, 0));
    // A fixed 32-bit format makes pixel() comparable whatever format the pixmap uses internally.
    const QImage picture = hand->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(32, 32));
    EXPECT_EQ(picture.pixel(6, 0), qRgba(0, 0, 0, 255));
    int black = 0;
    int white = 0;
    // A pixel may be fully transparent or fully opaque, and an opaque one has to be pure black or
    // pure white.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            if (qAlpha(pixel) == 0) {
                continue;
            }
            ASSERT_EQ(qAlpha(pixel), 255) << x << "," << y;
            ASSERT_TRUE(pixel == qRgb(0, 0, 0) || pixel == qRgb(255, 255, 255)) << x << "," << y;
            (pixel == qRgb(0, 0, 0) ? black : white) += 1;
        }
    }
    // A picture in a single colour would pass the loop, hence the check that both occur.
    EXPECT_GT(black, 0);
    EXPECT_GT(white, 0);
    // An id without a cursor yields an empty optional.
    EXPECT_FALSE(LoadCursorResource(kHandCursorId + 1).has_value());
}
