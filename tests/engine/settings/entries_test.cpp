// SPDX-License-Identifier: MIT
// Adding, removing and counting entries, and the period timer, alone and
// while a worker or a mark holds the table.
#include <chrono>

#include "platform/profile_file.h"
#include "tests/engine/settings/settings_fixture.h"
#include "tests/support/http_server.h"

using namespace std::chrono_literals;

namespace {

// Five entries with baselines 11 to 55, saved as the program saves them.
void WriteFiveEntries(const std::string& path) {
    for (int slot = 0; slot < 5; ++slot) {
        const std::string section = "UrltoWatch_" + std::to_string(slot);
        const std::string tag(1, static_cast<char>('a' + slot));
        WriteProfileText(section.c_str(), "Chksum", std::to_string(11 * (slot + 1)).c_str(),
                         path.c_str());
        WriteProfileText(section.c_str(), "Name", tag.c_str(), path.c_str());
        WriteProfileText(section.c_str(), "URL", ("http://" + tag + ".example/").c_str(),
                         path.c_str());
    }
}

TEST_F(SettingsTest, AddEntryTakesOnlyHttpAddressesAsTyped) {
    engine().LoadSettings();
    struct Case {
        const char* address;
        bool accepted;
    } cases[] = {
        {"http://a.example/", true}, {"HTTP://B.EXAMPLE/", true},   {"hTtP://c", true},
        {"http://", true},           {"http:/d.example/", false},   {"https://e.example/", false},
        {"ftp://f.example/", false}, {" http://g.example/", false}, {"", false},
    };
    int rows = 0;
    for (const Case& c : cases) {
        engine().AddEntry(c.address, "name");
        if (c.accepted) {
            ++rows;
        }
        // Ends the test on a mismatch, since the checks below read row rows - 1.
        ASSERT_EQ(window().RowCount(), rows) << c.address;
        if (c.accepted) {
            EXPECT_EQ(Address(rows - 1), c.address);
            EXPECT_EQ(Name(rows - 1), "name");
            EXPECT_EQ(window().GetRowState(rows - 1), kWatchedState);
            EXPECT_EQ(engine().Slot(rows - 1), kNewSlot);
        }
        // After an accepted address this is the slot behind the new row; after a refused one, the
        // slot it would have taken.
        EXPECT_EQ(engine().Slot(rows), kFreeSlot) << c.address;
    }
    engine().AddEntry(nullptr, "name");
    EXPECT_EQ(window().RowCount(), rows);
    // Still one message after five refused addresses and the null one, so a refusal is silent.
    EXPECT_EQ(window().m_messages.size(), 1u);  // only the missing file's
}

TEST_F(SettingsTest, TheTwentyFirstEntryIsPassedOver) {
    engine().LoadSettings();
    for (int i = 0; i < kWatchSlotCount; ++i) {
        engine().AddEntry(("http://" + std::to_string(i) + ".example/").c_str(), "");
    }
    ASSERT_EQ(window().RowCount(), kWatchSlotCount);
    // With every slot taken the call changes nothing: the last row still holds number 19.
    engine().AddEntry("http://twenty-one.example/", "21st");
    EXPECT_EQ(window().RowCount(), kWatchSlotCount);
    EXPECT_EQ(Address(kWatchSlotCount - 1), "http://19.example/");

    // A removal frees the last slot, which the next entry takes at the end.
    engine().RemoveEntry(5);
    engine().AddEntry("http://again.example/", "again");
    EXPECT_EQ(window().RowCount(), kWatchSlotCount);
    EXPECT_EQ(Address(kWatchSlotCount - 1), "http://again.example/");
    // Number 6 moved up into the gap at row 5, and number 19 went to row 18, which left the last
    // row for the new entry.
    EXPECT_EQ(Address(5), "http://6.example/");
}

TEST_F(SettingsTest, RemovingRowTwoOfFiveMovesTheRestUpWithTheirOwnBaselines) {
    WriteFiveEntries(IniPath());
    engine().LoadSettings();
    // Row 3 is "d"; its state has to travel with it when the row above goes.
    window().SetRowState(3, kChangedState);

    // Takes out "c" with its 33. "d" goes from row 3 to 2 with 44 and its changed state, "e" from
    // row 4 to 3 with 55.
    engine().RemoveEntry(2);
    ASSERT_EQ(window().RowCount(), 4);
    const char* names[] = {"a", "b", "d", "e"};
    const WatchSlot slots[] = {11, 22, 44, 55};
    const unsigned states[] = {kWatchedState, kWatchedState, kChangedState, kWatchedState};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Name(row), names[row]);
        EXPECT_EQ(engine().Slot(row), slots[row]);
        EXPECT_EQ(window().GetRowState(row), states[row]);
    }
    // The slot "e" left must be freed, or its 55 would stay behind a row that no longer exists.
    EXPECT_EQ(engine().Slot(4), kFreeSlot);
    EXPECT_EQ(engine().CountChangedRows(), 1);

    ASSERT_TRUE(engine().SaveSettings());
    // Reading the file back shows that the sections moved up too and that the old fifth one does
    // not return as a row.
    Restart();
    ASSERT_EQ(window().RowCount(), 4);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Name(row), names[row]);
        EXPECT_EQ(engine().Slot(row), slots[row]);
    }
}

TEST_F(SettingsTest, RemovingTheOnlyEntryClearsItsSection) {
    engine().LoadSettings();
    engine().AddEntry("http://only.example/", "only");
    // One below the first row, one just past the only row though still inside the table, and one
    // past the table itself.
    for (int row : {-1, 1, kWatchSlotCount}) {  // no such row
        engine().RemoveEntry(row);
    }
    ASSERT_EQ(window().RowCount(), 1);
    engine().RemoveEntry(0);
    EXPECT_EQ(window().RowCount(), 0);
    EXPECT_EQ(engine().Slot(0), kFreeSlot);
    ASSERT_TRUE(engine().SaveSettings());
    // A free slot is still written out, with -1 and empty values, so nothing of a removed entry
    // can be loaded again.
    EXPECT_NE(IniBytes().find("[UrltoWatch_0]\nChksum=-1\nName=\nURL=\n"), std::string::npos);
}

TEST_F(SettingsTest, CountChangedRowsTestsBit0x2000OfEachRow) {
    engine().LoadSettings();
    // Three of the five carry the bit; the low bits in the third neither hide it nor, alone in the
    // fourth, count as a change.
    const unsigned states[] = {kWatchedState, kChangedState, kChangedState | 0x0003, 0x0002,
                               kChangedState};
    for (unsigned state : states) {
        engine().AddEntry("http://x.example/", "");
        // Set after the add, because a new row starts out as watched. The repeated address is
        // accepted each time.
        window().SetRowState(window().RowCount() - 1, state);
    }
    EXPECT_EQ(engine().CountChangedRows(), 3);
}

TEST_F(SettingsTest, RestartPeriodTimerUsesTheCurrentPeriod) {
    struct Case {
        // Indexes outside 0 to 3 act as the nearest end: -4 gives one minute like 0, 99 an hour
        // like 3.
        int index;
        unsigned milliseconds;
    } cases[] = {{0, 60000}, {1, 300000}, {2, 1800000}, {3, 3600000}, {-4, 60000}, {99, 3600000}};
    for (const Case& c : cases) {
        engine().SetPeriodIndex(c.index);
        // Cleared by hand so that only the restart below can set it again; starts are compared
        // with the count before the call, as they add up over the cases.
        window().m_timerRunning = false;
        const int starts = window().m_timerStarts;
        engine().RestartPeriodTimer();
        EXPECT_TRUE(window().m_timerRunning) << c.index;
        EXPECT_EQ(window().m_timerStarts, starts + 1) << c.index;
        EXPECT_EQ(window().m_timerPeriodMs, c.milliseconds) << c.index;
    }
}

// The worker owns the timer and walks the rows by number while it runs;
// adding at the end is safe, removing and restarting the timer are not.
TEST_F(SettingsTest, WhileAWorkerRunsOnlyAddingAnEntryTakesEffect) {
    engine().LoadSettings();
    engine().AddEntry("http://127.0.0.1:9/a", "a");
    window().SetRowState(0, kChangedState);  // not fetched: the pass needs no server
    engine().StartCheckPass();
    // Without a running worker the refusals below would prove nothing.
    ASSERT_TRUE(engine().IsWorkerRunning());

    const int starts = window().m_timerStarts;
    engine().RemoveEntry(0);
    // The new period is kept even now; only the timer restart after it is refused.
    engine().SetPeriodIndex(2);
    engine().RestartPeriodTimer();
    engine().AddEntry("http://127.0.0.1:9/b", "b");
    window().SetRowState(1, kChangedState);
    EXPECT_EQ(window().RowCount(), 2);
    EXPECT_FALSE(window().m_timerRunning);
    EXPECT_EQ(window().m_timerStarts, starts);
    EXPECT_EQ(engine().Slot(1), kNewSlot);

    // Runs the window's loop until the worker has ended, for ten seconds at most; the end of the
    // pass starts the timer again.
    ASSERT_TRUE(window().RunUntil([&] { return !engine().IsWorkerRunning(); }, 10s));
    EXPECT_TRUE(window().m_timerRunning);
    EXPECT_EQ(window().m_timerPeriodMs, 1800000u);  // the period set during the pass
    // The same call that had no effect during the pass now removes the row.
    engine().RemoveEntry(0);
    EXPECT_EQ(window().RowCount(), 1);
}

// A mark's credentials prompt runs on the UI thread and lets a "Suppress
// URL" in, which must not move the rows under the mark.
TEST_F(SettingsTest, RemovingDuringAMarksCredentialsPromptIsRefused) {
    LoopbackHttpServer server;
    server.Serve("/auth",
                 std::vector<ScriptedReply>{
                     ScriptedReply::Page("no", 401, "WWW-Authenticate: Basic realm=\"r\"\r\n"),
                     ScriptedReply::Page("<p>private</p>\n")});
    engine().LoadSettings();
    engine().AddEntry(server.Url("/auth").c_str(), "auth");
    engine().AddEntry(server.Url("/other").c_str(), "other");
    // Starts at 0, so the check for 2 below also fails if the prompt never opened.
    int rowsDuringPrompt = 0;
    window().m_prompt = [&](const std::string&, const std::string&, std::string& user,
                            std::string& password) {
        // Aims at the very row being marked: if it went, "other" would move up to row 0 and could
        // receive the checksum of /auth.
        engine().RemoveEntry(0);
        rowsDuringPrompt = window().RowCount();
        user = "user";
        password = "secret";
        return true;
    };

    engine().MarkEntryChecked(0);
    ASSERT_TRUE(window().RunUntil([&] { return !engine().IsWorkerRunning(); }, 10s));
    EXPECT_EQ(rowsDuringPrompt, 2);
    ASSERT_EQ(window().RowCount(), 2);
    EXPECT_EQ(Name(0), "auth");
    EXPECT_NE(engine().Slot(0), kNewSlot);  // the mark's checksum, in its own slot
    EXPECT_EQ(engine().Slot(1), kNewSlot);
}

}  // namespace
