// The link text control when memory runs out: every operation ends
// quietly, and the control works again once memory is back.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/linkedit/failing_allocator.h"
#include "tests/linkedit/link_edit_access.h"

TEST(LinkEditOutOfMemory, AddLinkRefuses) {
    TestLinkEdit control;
    bool added = true;
    {
        ScopedAllocationFailure failure(0);
        added = control.AddLink(QStringLiteral("Home"), LinkRect{}, 100);
        EXPECT_TRUE(AllocationFailureTriggered());
    }
    EXPECT_FALSE(added);
    EXPECT_TRUE(control.Links().empty());
    EXPECT_TRUE(control.AddLink(QStringLiteral("Home"), LinkRect{}, 100));
}

TEST(LinkEditOutOfMemory, AFailureWhileStreamingKeepsWhatWasShown) {
    TestLinkEdit control;
    control.SetLinkText(QStringLiteral("<%$Old$#1#%>"));
    {
        // Past the link's list entry, the next allocation is the stream's
        // buffer: the new text never reaches the control.
        ScopedAllocationFailure failure(1);
        control.SetLinkText(QStringLiteral("<%$Home$#100#%>"));
        ASSERT_TRUE(AllocationFailureTriggered());
    }
    EXPECT_EQ(control.toPlainText(), u" Old");
    control.SetLinkText(QStringLiteral("<%$Home$#100#%>"));
    EXPECT_EQ(control.toPlainText(), u" Home");
}

TEST(LinkEditOutOfMemory, AFailureWhilePlacingLeavesTheRestUnplaced) {
    NotifyRecorder parent;
    parent.resize(400, 100);
    TestLinkEdit* control = new TestLinkEdit(&parent);
    control->setGeometry(0, 0, 400, 60);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    control->SetLinkText(QStringLiteral("<%$Home$#1#%> <%$News$#2#%>"));
    for (CLinkItem& link : control->m_links) {
        link.rect = LinkRect{};
    }
    {
        ScopedAllocationFailure failure(0);
        control->UpdateLinkRects();  // must not throw
        ASSERT_TRUE(AllocationFailureTriggered());
    }
    for (const CLinkItem& link : control->Links()) {
        EXPECT_TRUE(link.rect.IsEmpty()) << link.text.toStdString();
    }
    control->UpdateLinkRects();
    for (const CLinkItem& link : control->Links()) {
        EXPECT_FALSE(link.rect.IsEmpty()) << link.text.toStdString();
    }
}

TEST(LinkEditOutOfMemory, AFailedAddLinkLeavesTheElementAsText) {
    TestLinkEdit control;
    {
        // The first allocation of SetLinkText is the link's list entry.
        ScopedAllocationFailure failure(0);
        control.SetLinkText(QStringLiteral("<%$Home$#100#%>"));
        ASSERT_TRUE(AllocationFailureTriggered());
    }
    EXPECT_TRUE(control.Links().empty());
    EXPECT_EQ(control.toPlainText(), u"$Home$#100#");
}
