// SPDX-License-Identifier: MIT
// The start-up update check pointed at a redirect to an answer whose first
// header line is folded: the window starts, and goes on checking its pages.
#include "app/window/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"
#include "tests/support/hostile_headers.h"

namespace {

using HostileUpdateTest = AppTest;

TEST_F(HostileUpdateTest, AWindowWhoseUpdateCheckMeetsAFoldedAnswerStartsAndKeepsRunning) {
    const HostileAnswer folded = HostileAnswers().front();
    m_server.Serve("/folded", ScriptedReply::Raw(folded.bytes));
    m_server.Serve("/update",
                   ScriptedReply::Page("", 302, "Location: " + m_server.Url("/folded") + "\r\n"));
    qputenv("TOLVANE_UPDATE_URL", m_server.Url("/update").c_str());
    const std::string page = ServeText("/page", "page text\n");
    WriteSettings({{"Page", page, 1}});

    Open();
    EXPECT_EQ(m_server.RequestCount("/folded"), 1) << "the update check followed the redirect";
    EXPECT_TRUE(Window().isVisible());
    Window().OnCommand(ID_LAUNCH_WATCHER);
    ASSERT_TRUE(WaitForIdle());
    EXPECT_EQ(m_server.RequestCount("/page"), 1);
    EXPECT_EQ(RowState(0), kChangedState);
    EXPECT_EQ(Window().Engine().Slot(0), ChecksumOf("page text\n"));
}

}  // namespace
