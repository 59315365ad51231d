// SPDX-License-Identifier: MIT
// The link text control when memory runs out in its own work: the
// operation ends quietly, and the control works again once memory is back.
// (Qt's text layout does not survive a failed allocation inside it, so the
// failures are placed where the control allocates for itself.)
#include <gtest/gtest.h>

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
