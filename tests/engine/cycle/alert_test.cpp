// SPDX-License-Identifier: MIT
// The alert at the end of a pass that finds any row changed: the sound with
// its fallbacks, and the tray icon while the window is hidden.
#include "tests/engine/cycle/cycle_fixture.h"

// The vector comparison behind EXPECT_EQ finds this operator by argument-dependent lookup in
// Tone's own namespace, so it has to stay outside the unnamed namespace below.
static bool operator==(const Tone& a, const Tone& b) {
    return a.frequencyHz == b.frequencyHz && a.durationMs == b.durationMs;
}

namespace {

// Order and length count as well as the values: EXPECT_EQ matches six steps in sequence, 410 ms in
// total.
const std::vector<Tone> kBeepPattern = {{1500, 50}, {0, 70},    {50, 100},
                                        {0, 70},    {1500, 50}, {0, 70}};

class AlertTest : public CycleTest {
protected:
    // Only the close test runs on this window and engine; the table test builds its own for each
    // case.
    void SetUp() override {
        // A row left changed by an earlier pass; it alerts at every pass.
        window.InsertRow(0);
        window.SetRowText(0, kNameColumn, "seen");
        window.SetRowState(0, kChangedState);
        engine.SetAlertSoundName("100% alert.wav");
    }
};

// Inputs first, then the expected counts. An attempt counts even when it fails: with waveResult
// false, waves is still 1.
struct AlertCase {
    const char* what;
    int useSound;
    bool waveResult;
    bool tonesResult;
    bool visible;
    int waves;
    int toneCalls;
    int bells;
    int trayChanges;
};

TEST_F(AlertTest, SoundFallsBackToTonesThenTheBellAndTheTrayChangesOnlyWhileHidden) {
    const AlertCase cases[] = {
        {"wave plays", 1, true, true, true, 1, 0, 0, 0},
        {"wave fails, tones play", 1, false, true, true, 1, 1, 0, 0},
        {"no audio device", 1, false, false, true, 1, 1, 1, 0},
        {"sound off, visible", 0, true, true, true, 0, 0, 0, 0},
        {"sound off, hidden", 0, true, true, false, 0, 0, 0, 1},
        {"sound on, hidden", 1, true, true, false, 1, 0, 0, 1},
    };
    for (const AlertCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh fakes start the counts at zero. The engine is declared after the window and sound
        // it is given, so it is destroyed before them.
        FakeSound caseSound;
        caseSound.waveResult = c.waveResult;
        caseSound.tonesResult = c.tonesResult;
        CRecordingWindow caseWindow;
        caseWindow.InsertRow(0);
        caseWindow.SetRowState(0, kChangedState);
        caseWindow.m_visible = c.visible;
        CWatchEngine caseEngine(caseWindow, &caseSound);
        caseEngine.SetSoundFlag(c.useSound);
        caseEngine.SetAlertSoundName("100% alert.wav");

        caseEngine.StartCheckPass();
        // The pass goes on after StartCheckPass returns; the counts below are final only once the
        // worker has ended.
        ASSERT_TRUE(caseWindow.RunUntil([&] { return !caseEngine.IsWorkerRunning(); }));

        const std::vector<std::string> waves = caseSound.Waves();
        // An ASSERT, because waves[0] is read next and must exist.
        ASSERT_EQ(static_cast<int>(waves.size()), c.waves);
        if (c.waves > 0) {
            EXPECT_EQ(waves[0], "100% alert.wav");
        }
        const std::vector<std::vector<Tone>> toneCalls = caseSound.ToneCalls();
        ASSERT_EQ(static_cast<int>(toneCalls.size()), c.toneCalls);
        if (c.toneCalls > 0) {
            EXPECT_EQ(toneCalls[0], kBeepPattern);
        }
        EXPECT_EQ(caseWindow.m_bellCount, c.bells);
        ASSERT_EQ(static_cast<int>(caseWindow.m_trayChanges.size()), c.trayChanges);
        if (c.trayChanges > 0) {
            EXPECT_EQ(caseWindow.m_trayChanges[0].iconId, kTrayIconId);
            EXPECT_EQ(caseWindow.m_trayChanges[0].iconResource, kIconChanged);
            EXPECT_EQ(caseWindow.m_trayChanges[0].tip, "Tolvane: change(s) !");
        }
    }
}

// Closing while the alert plays cuts the sound short and falls back to
// nothing else; the close then completes.
TEST_F(AlertTest, CloseWhileTheSoundPlaysEndsItWithoutTonesOrBell) {
    bool playing = false;
    bool closed = false;
    sound.waveUntilCancel = true;
    sound.onWaveStart = [&] { window.CallOnUiThread([&] { playing = true; }); };
    engine.SetSoundFlag(1);

    engine.StartCheckPass();
    // Without this wait the close could come before the sound starts, and the test would pass
    // without cutting anything short.
    ASSERT_TRUE(window.RunUntil([&] { return playing; }));
    engine.RequestShutdown([&] { closed = true; });
    ASSERT_TRUE(window.RunUntil([&] { return closed; }, 10s));

    EXPECT_FALSE(engine.IsWorkerRunning());
    // A cancelled wave must not be taken for a failed one, which would go on to the tones as in
    // the table's "wave fails" row.
    EXPECT_TRUE(sound.ToneCalls().empty());
    EXPECT_EQ(window.m_bellCount, 0);
}

}  // namespace
