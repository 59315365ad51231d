// SPDX-License-Identifier: MIT
// The modern-web switch in the check cycle: pages larger than the plain
// page buffer, only visible text counted, and quiet re-baselining when the
// switch changes.
#include <string>

#include "tests/engine/cycle/cycle_fixture.h"
#include "tests/support/engine_inspector.h"
#include "tests/support/http_server.h"

namespace {

class ModernWebTest : public CycleTest {
protected:
    void RunPass() {
        engine.StartCheckPass();
        ASSERT_TRUE(RunWorkerToEnd());
    }
    // Turns the switch and lets the re-baselining it starts run to its end.
    void TurnSwitch(int flag) {
        engine.SetModernWeb(flag);
        ASSERT_TRUE(RunWorkerToEnd());
    }

    LoopbackHttpServer server;
};

// A page of about bytes bytes whose text is about textBytes of them.
std::string PageOfSize(std::size_t bytes, std::size_t textBytes) {
    const std::string text(90, 'x');
    const std::size_t lines = textBytes / text.size();
    const std::string markup((bytes - textBytes) / lines, ' ');
    std::string page;
    page.reserve(bytes + 4096);
    for (std::size_t i = 0; i < lines; ++i) {
        page += "<p title=\"" + markup + "\">" + text + "</p>\n";
    }
    return page;
}

// A new entry's first pass: fetched (its checksum the baseline, taken
// quietly with the switch on) or refused with 82 (left new).
TEST_F(ModernWebTest, LargePagesFitOnlyWithTheSwitchOn) {
    struct Case {
        const char* what;
        int modernWeb;
        std::size_t bytes;
        std::size_t textBytes;
        bool fetched;
    };
    const Case cases[] = {
        {"500 KB page with 300 KB of text, switch on", 1, 500 << 10, 300 << 10, true},
        {"the same page, switch off", 0, 500 << 10, 300 << 10, false},
        {"more than 8 MiB of text, switch on", 1, 9 << 20, (8 << 20) + (512 << 10), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.ServePage("/big", PageOfSize(c.bytes, c.textBytes));
        TurnSwitch(c.modernWeb);
        engine.AddEntry(server.Url("/big").c_str(), "big");
        RunPass();
        EXPECT_EQ(window.GetRowState(0), kWatchedState);
        if (c.fetched) {
            EXPECT_GT(engine.Slot(0), static_cast<WatchSlot>(c.textBytes * 'x' * 9 / 10));
        } else {
            EXPECT_EQ(engine.Slot(0), kNewSlot);
        }
        window.SetRowState(0, kWatchedState);
        engine.RemoveEntry(0);
    }
}

// With the switch on, a page the user has just added is its own baseline:
// the pass neither flags it, nor sounds, nor notifies; a hidden window's
// tray icon stays as it was.
TEST_F(ModernWebTest, ANewEntrysFirstPassTakesItsBaselineQuietly) {
    TurnSwitch(1);
    engine.SetSoundFlag(1);
    engine.SetNotifyFlag(1);
    window.m_visible = false;
    server.ServePage("/added", "<p>just added</p>\n");
    engine.AddEntry(server.Url("/added").c_str(), "added");
    RunPass();
    EXPECT_NE(engine.Slot(0), kNewSlot);
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    EXPECT_TRUE(sound.Waves().empty());
    EXPECT_TRUE(window.m_notes.empty());
    EXPECT_TRUE(window.m_trayChanges.empty());
    server.ServePage("/added", "<p>changed since</p>\n");
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
    EXPECT_EQ(sound.Waves().size(), 1u);
}

// With the switch on a page whose script carries a new token at every
// request is not seen as changed; a change of its text is.
TEST_F(ModernWebTest, OnlyVisibleTextCounts) {
    auto page = [](const char* nonce, const char* text) {
        return std::string("<html><head><script>var nonce = \"") + nonce +
               "\";</script><style>p{}</style></head>\n<body><!-- build " + nonce + " -->\n<p>" +
               text + "</p></body></html>\n";
    };
    TurnSwitch(1);
    server.ServePage("/news", page("a1", "Opening hours"));
    engine.AddEntry(server.Url("/news").c_str(), "news");
    RunPass();
    engine.MarkEntryChecked(0);
    server.ServePage("/news", page("b2c3", "Opening hours"));
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
    server.ServePage("/news", page("b2c3", "Closed today"));
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kChangedState);
}

// Turning the switch re-baselines the watched entries without flagging
// them, whichever way it turns; a changed row stays changed and a new
// entry keeps its first pass. The large buffer is held only while on.
TEST_F(ModernWebTest, TurningTheSwitchFlagsNothing) {
    const std::string body = "<script>var t = 1;</script>\n<p>Same   text</p>\n";
    for (const char* path : {"/a", "/b", "/c"}) {
        server.ServePage(path, body);
        engine.AddEntry(server.Url(path).c_str(), path);
    }
    engine.SetSoundFlag(1);
    RunPass();
    engine.MarkEntryChecked(0);
    engine.MarkEntryChecked(1);
    ASSERT_EQ(window.GetRowState(2), kChangedState);
    server.ServePage("/new", body);
    engine.AddEntry(server.Url("/new").c_str(), "new");
    const WatchSlot plain = engine.Slot(0);
    EXPECT_FALSE(CWatchEngineInspector::HoldsLargePageBuffer(engine));

    for (int flag : {1, 0}) {
        SCOPED_TRACE(flag);
        const size_t wavesBefore = sound.Waves().size();
        TurnSwitch(flag);
        EXPECT_EQ(CWatchEngineInspector::HoldsLargePageBuffer(engine), flag == 1);
        EXPECT_EQ(engine.Slot(0), engine.Slot(1));
        EXPECT_EQ(engine.Slot(0) == plain, flag == 0);  // summed the new way
        EXPECT_EQ(engine.Slot(3), kNewSlot);
        EXPECT_EQ(window.GetRowState(2), kChangedState);
        EXPECT_EQ(sound.Waves().size(), wavesBefore);
        RunPass();
        EXPECT_EQ(window.GetRowState(0), kWatchedState);
        EXPECT_EQ(window.GetRowState(1), kWatchedState);
        EXPECT_EQ(window.GetRowState(2), kChangedState);
        // Its first pass: flagged without the switch, taken quietly with it.
        EXPECT_EQ(window.GetRowState(3), flag == 1 ? kWatchedState : kChangedState);
        engine.RemoveEntry(3);
        engine.AddEntry(server.Url("/new").c_str(), "new");
    }
}

// A change while a pass runs waits for it: the pass compares the old way,
// the re-baselining follows before the next pass.
TEST_F(ModernWebTest, TurningTheSwitchDuringAPassWaitsForIt) {
    server.ServePage("/a", "<script>1</script><p>a</p>\n");
    engine.AddEntry(server.Url("/a").c_str(), "a");
    RunPass();
    engine.MarkEntryChecked(0);
    engine.StartCheckPass();
    engine.SetModernWeb(1);
    ASSERT_TRUE(RunWorkerToEnd());
    EXPECT_EQ(server.RequestCount("/a"), 4);  // pass, mark, pass, re-baseline
    RunPass();
    EXPECT_EQ(window.GetRowState(0), kWatchedState);
}

}  // namespace
