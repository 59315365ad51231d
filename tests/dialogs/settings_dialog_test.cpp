// SPDX-License-Identifier: MIT
// The Settings dialog: period list, sound switch and file, update switch.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/period_combo_box.h"
#include "dialogs/settings_dialog.h"
#include "engine/watch_engine.h"
#include "platform/profile_file.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/recording_window.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// Drives the Settings dialog against a real engine whose settings file lies in a temporary working
// folder. Most controls act on the engine at once, while the update switch reaches the file only
// when the dialog closes, so the tests look at the engine, the file and the timer of the recording
// window at different moments. LoadSettings() must run before a dialog is built, because the boxes
// take their values on opening. CloseListOn() is the route by which a period is chosen: opening
// and closing the list is what hands the period to the engine and restarts the timer.
class SettingsDialogTest : public ::testing::Test {
protected:
    // The engine's settings file is Tolvane.ini in a fresh working folder
    // holding settingsText.
    void LoadSettings(const std::string& settingsText) {
        // Replaces the file SetUp wrote when a test calls this again with its own settings. The
        // path check makes sure the engine uses the file in the temporary folder and not one of
        // the user's.
        m_dir.Write("Tolvane.ini", settingsText);
        m_engine.LoadSettings();
        ASSERT_EQ(m_engine.SettingsPath(), m_dir.File("Tolvane.ini"));
    }
    // Index 2 is "30 minutes". Several tests rely on this start: sound on, no sound name, and no
    // line for the update switch or the notification.
    void SetUp() override { LoadSettings("[Settings]\r\nUseSound=1\r\nTimerPeriod=2\r\n"); }

    template <typename Control>
    Control* Find(CSettingsDialog& dialog, int id) {
        // A missing control is reported here with its id, but the null pointer is still returned,
        // as a function that returns a value cannot use ASSERT.
        auto* control = FindControl<Control>(&dialog, id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    CPeriodComboBox* PeriodList(CSettingsDialog& dialog) {
        return Find<CPeriodComboBox>(dialog, CSettingsDialog::kPeriodList);
    }
    // Reads the file and not the engine, so it shows what has really been written. The word
    // "(missing)" comes back when the key is not there, which tells an absent switch from one
    // saved as 0.
    std::string UpdateSwitchInFile() {
        char value[16] = "";
        GetProfileText("Settings", "DisableSWCheckUpdt", "(missing)", value, sizeof value,
                       m_engine.SettingsPath().c_str());
        return value;
    }

    // Opens the period list and closes it with Enter on item, or with Esc
    // (item -1), or with a click on item, and lets the dialog handle the
    // closing.
    bool CloseListOn(CSettingsDialog& dialog, int item, bool byMouse = false) {
        CPeriodComboBox* list = PeriodList(dialog);
        // Opening the popup first is needed even for Esc: it is the closing of the list that the
        // dialog reacts to, not a change of the current item.
        list->showPopup();
        QAbstractItemView* view = list->view();
        // Waits up to five seconds for the list to appear. False tells the caller that the popup
        // did not open or, further down, did not close; callers wrap the call in ASSERT_TRUE.
        if (!QTest::qWaitFor([&] { return view->isVisible(); }, 5000)) {
            return false;
        }
        if (item >= 0 && byMouse) {
            // The click goes to the middle of the item, in the coordinates of the viewport, which
            // is also the widget that receives the mouse events.
            const QPoint at = view->visualRect(view->model()->index(item, 0)).center();
            QTest::mouseMove(view->viewport(), at);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        } else if (item >= 0) {
            // The item is made current first, because Return picks whichever item is current.
            view->setCurrentIndex(view->model()->index(item, 0));
            QTest::keyClick(view, Qt::Key_Return);
        } else {
            QTest::keyClick(view, Qt::Key_Escape);
        }
        if (!QTest::qWaitFor([&] { return !view->isVisible(); }, 5000)) {
            return false;
        }
        // The dialog hears of the closing through a queued call, posted as
        // the list closed.
        QCoreApplication::processEvents();
        return true;
    }

    TempDir m_dir;
    // Built after the folder it enters and before the engine, which is to find Tolvane.ini in the
    // working folder. On the way out the engine is destroyed first and the folder last.
    ScopedWorkingDir m_workingDir{m_dir.Path()};
    CRecordingWindow m_window;
    CWatchEngine m_engine{m_window};
};

TEST_F(SettingsDialogTest, LayoutTexts) {
    CSettingsDialog dialog(&m_engine);
    // Converts the expected sizes with the dialog's own font, so they hold for other fonts too.
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "Tolvane Settings..");
    // The template's width (wider only where the modern-web box's text needs
    // it), grown by one row for that box.
    EXPECT_GE(dialog.width(), units.X(186));
    EXPECT_EQ(dialog.height(), units.Y(108));
    EXPECT_EQ(Find<QPushButton>(dialog, CSettingsDialog::kBrowseButton)->text(), "Browse ..");
    EXPECT_EQ(Find<QCheckBox>(dialog, CSettingsDialog::kEnableSoundBox)->text(), "Enable Sound");
    EXPECT_EQ(Find<QCheckBox>(dialog, CSettingsDialog::kDisableUpdateCheckBox)->text(),
              "Disable software update checking at start");
    EXPECT_EQ(Find<QCheckBox>(dialog, CSettingsDialog::kNotifyBox)->text(),
              "Desktop notification when a page changes");
    EXPECT_EQ(Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox)->geometry(),
              units.Rect(72, 42, 110, 13));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        labels << label->text();
    }
    EXPECT_EQ(labels, QStringList({"Check every:", "Default sound altert:"}));
    // The single button is Browse: the dialog is closed by key or close box, and there is nothing
    // to confirm or cancel.
    EXPECT_TRUE(dialog.findChildren<QPushButton*>().size() == 1) << "no OK or Cancel button";
}

TEST_F(SettingsDialogTest, OpensWithTheEnginesValues) {
    // The percent sign and the space must come through to the box unchanged.
    m_engine.SetAlertSoundName("bell 100%.wav");
    CSettingsDialog dialog(&m_engine);
    CPeriodComboBox* list = PeriodList(dialog);
    QStringList items;
    for (int i = 0; i < list->count(); ++i) {
        items << list->itemText(i);
    }
    EXPECT_EQ(items, QStringList({"1 minute", "5 minutes", "30 minutes", "1 hour"}));
    // TimerPeriod=2 in the file, counted from 0, is the third item.
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(list->currentText(), "30 minutes");
    EXPECT_TRUE(Find<QCheckBox>(dialog, CSettingsDialog::kEnableSoundBox)->isChecked());
    EXPECT_TRUE(Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox)->isEnabled());
    EXPECT_EQ(Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox)->text(), "bell 100%.wav");
    EXPECT_FALSE(Find<QCheckBox>(dialog, CSettingsDialog::kDisableUpdateCheckBox)->isChecked())
        << "a file without DisableSWCheckUpdt leaves the box clear";
    // The one start comes from loading the settings in SetUp. Building the dialog must not add
    // another, as that would put off the next check.
    EXPECT_EQ(m_window.m_timerStarts, 1) << "opening restarts no timer";
}

TEST_F(SettingsDialogTest, TheNotificationBoxFollowsTheEngineAndIsSavedOnlyOnceChanged) {
    // Loads a file without a Notify line, so the first half can check that closing the dialog
    // untouched does not cause one to be saved.
    LoadSettings("[Settings]\r\nUseSound=0\r\n");
    {
        CSettingsDialog dialog(&m_engine);
        QCheckBox* box = Find<QCheckBox>(dialog, CSettingsDialog::kNotifyBox);
        EXPECT_TRUE(box->isChecked()) << "on by default";
        ASSERT_TRUE(ShowAndActivate(dialog));
        CloseDialog(dialog, CloseBy::Escape);
    }
    // Saved by an explicit call, since the test is about what the engine writes, not about what
    // the dialog writes by itself.
    ASSERT_TRUE(m_engine.SaveSettings());
    EXPECT_EQ(TempDir::Read(m_dir.File("Tolvane.ini")).find("Notify"), std::string::npos);

    CSettingsDialog dialog(&m_engine);
    QCheckBox* box = Find<QCheckBox>(dialog, CSettingsDialog::kNotifyBox);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QTest::mouseClick(box, Qt::LeftButton);
    // Checked while the dialog is still open: the click reaches the engine at once and does not
    // wait for the close.
    EXPECT_EQ(m_engine.NotifyFlag(), 0);
    CloseDialog(dialog, CloseBy::Escape);
    ASSERT_TRUE(m_engine.SaveSettings());
    EXPECT_NE(TempDir::Read(m_dir.File("Tolvane.ini")).find("Notify=0\r\n"), std::string::npos);
}

TEST_F(SettingsDialogTest, SoundOffAtOpeningGreysTheSoundFile) {
    // 7 shows the box checked, and building the dialog already turns the stored flag into 1,
    // without a click.
    m_engine.SetSoundFlag(7);  // any other value than 0 means on
    {
        CSettingsDialog dialog(&m_engine);
        EXPECT_EQ(m_engine.SoundFlag(), 1) << "the flag follows the box from the start";
    }
    m_engine.SetSoundFlag(0);
    CSettingsDialog dialog(&m_engine);
    EXPECT_FALSE(Find<QCheckBox>(dialog, CSettingsDialog::kEnableSoundBox)->isChecked());
    EXPECT_FALSE(Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox)->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(dialog, CSettingsDialog::kBrowseButton)->isEnabled());
}

// Adds the way of closing as a parameter, so the test below runs for Esc, Enter and the close box.
class SettingsDialogCloseTest : public SettingsDialogTest,
                                public ::testing::WithParamInterface<CloseBy> {};

TEST_P(SettingsDialogCloseTest, FirstLabelRestartsAtOnceAndEveryCloseWritesTheUpdateSwitch) {
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    // SetUp left the period at 30 minutes, so picking the first item is a real change. It takes
    // effect before the dialog is closed: 1 minute is 60000 ms.
    ASSERT_TRUE(CloseListOn(dialog, 0, /*byMouse=*/true));
    EXPECT_EQ(m_engine.PeriodIndex(), 0);
    EXPECT_TRUE(m_window.m_timerRunning);
    EXPECT_EQ(m_window.m_timerPeriodMs, 60000u);

    QCheckBox* updateSwitch = Find<QCheckBox>(dialog, CSettingsDialog::kDisableUpdateCheckBox);
    QTest::mouseClick(updateSwitch, Qt::LeftButton);
    ASSERT_TRUE(updateSwitch->isChecked());
    EXPECT_EQ(UpdateSwitchInFile(), "(missing)") << "written only when the dialog closes";
    // Key presses go to the focused control, so after this Tab an Enter meant to close the dialog
    // is not sent to the check box.
    PressKey(dialog, Qt::Key_Tab);  // the focus leaves the check box
    CloseDialog(dialog, GetParam());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(UpdateSwitchInFile(), "1");
    // Closing must not bring back the period from before or restart the timer with another one.
    EXPECT_EQ(m_engine.PeriodIndex(), 0);
    EXPECT_EQ(m_window.m_timerPeriodMs, 60000u);
}

INSTANTIATE_TEST_SUITE_P(AllWays, SettingsDialogCloseTest,
                         ::testing::Values(CloseBy::Escape, CloseBy::Enter, CloseBy::CloseBox),
                         [](const auto& test) { return CloseName(test.param); });

// Closing the dialog writes the switch even if it was not touched. A file without the line gets 0,
// and a 5 is shown as checked and written back as 1.
TEST_F(SettingsDialogTest, UpdateSwitchFollowsTheFile) {
    struct Case {
        const char* line;  // DisableSWCheckUpdt in the file, if any
        bool checkedAtOpen;
        const char* writtenWhenClosedUntouched;
    };
    const Case cases[] = {
        {"", false, "0"},
        {"DisableSWCheckUpdt=0\r\n", false, "0"},
        {"DisableSWCheckUpdt=1\r\n", true, "1"},
        {"DisableSWCheckUpdt=5\r\n", true, "1"},  // any other value silences too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from a fresh file, so the value the previous dialog wrote on closing
        // does not carry over.
        LoadSettings(std::string("[Settings]\r\n") + c.line);
        CSettingsDialog dialog(&m_engine);
        EXPECT_EQ(Find<QCheckBox>(dialog, CSettingsDialog::kDisableUpdateCheckBox)->isChecked(),
                  c.checkedAtOpen);
        ASSERT_TRUE(ShowAndActivate(dialog));
        CloseDialog(dialog, CloseBy::Escape);
        EXPECT_EQ(UpdateSwitchInFile(), c.writtenWhenClosedUntouched);
    }
}

// What restarts the timer is the closing of the list, not a change of the item: three closings
// that leave the period at 5 minutes still give one new start each.
TEST_F(SettingsDialogTest, ClosingTheListWithoutAChangeRestartsTheSamePeriod) {
    m_engine.SetPeriodIndex(1);
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    // Esc, then the same item picked again with Enter and with the mouse.
    for (auto [item, byMouse] : {std::pair{-1, false}, {1, false}, {1, true}}) {
        const int startsBefore = m_window.m_timerStarts;
        ASSERT_TRUE(CloseListOn(dialog, item, byMouse));
        // Exactly one start per closing; two would mean that the same closing was handled twice.
        EXPECT_EQ(m_window.m_timerStarts, startsBefore + 1);
        EXPECT_EQ(m_window.m_timerPeriodMs, 300000u);
        EXPECT_EQ(m_engine.PeriodIndex(), 1);
    }
}

// While a pass runs the timer stands still. A period picked in that time is stored at once, but
// the timer starts with it only after the pass.
TEST_F(SettingsDialogTest, PeriodChosenDuringAPassTakesEffectWhenThePassEnds) {
    m_engine.SetPeriodIndex(0);
    m_engine.StartCheckPass();  // an empty list: the worker waits for this thread
    ASSERT_TRUE(m_engine.IsWorkerRunning());
    ASSERT_FALSE(m_window.m_timerRunning);
    // Counted after the pass has begun, so the single extra start expected at the end can only be
    // the one that follows the pass.
    const int startsBefore = m_window.m_timerStarts;
    {
        CSettingsDialog dialog(&m_engine);
        ASSERT_TRUE(ShowAndActivate(dialog));
        ASSERT_TRUE(CloseListOn(dialog, 3));
        EXPECT_EQ(m_engine.PeriodIndex(), 3);
        EXPECT_FALSE(m_window.m_timerRunning) << "no tick may start a second pass";
        CloseDialog(dialog, CloseBy::Escape);
    }
    // Runs this thread's events until the worker has finished, for ten seconds at most; the pass
    // cannot end while this thread does nothing for it.
    ASSERT_TRUE(m_window.RunUntil([&] { return !m_engine.IsWorkerRunning(); }, 10s));
    // One start in all: closing the list during the pass added none, and the end of the pass added
    // one, with an hour, 3600000 ms.
    EXPECT_EQ(m_window.m_timerStarts, startsBefore + 1);
    EXPECT_TRUE(m_window.m_timerRunning);
    EXPECT_EQ(m_window.m_timerPeriodMs, 3600000u);
}

// The field and the engine may differ for a while: two presses of Down move the field from item 0
// to item 2, and the engine stays at 0 until the list has been opened and closed.
TEST_F(SettingsDialogTest, ArrowKeysWithTheListClosedChangeNothingUntilItCloses) {
    m_engine.SetPeriodIndex(0);
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    CPeriodComboBox* list = PeriodList(dialog);
    list->setFocus();
    const int startsBefore = m_window.m_timerStarts;
    PressKey(dialog, Qt::Key_Down);
    PressKey(dialog, Qt::Key_Down);
    // Gives any queued call the chance to run, so that the checks below would notice a change that
    // arrives late.
    QCoreApplication::processEvents();
    EXPECT_EQ(list->currentIndex(), 2);
    EXPECT_EQ(m_engine.PeriodIndex(), 0);
    EXPECT_EQ(m_window.m_timerStarts, startsBefore);

    // Even Esc takes over the item the field shows, here 2, since closing the list counts and not
    // how it is closed. 30 minutes is 1800000 ms.
    ASSERT_TRUE(CloseListOn(dialog, -1));
    EXPECT_EQ(m_engine.PeriodIndex(), 2);
    EXPECT_EQ(m_window.m_timerPeriodMs, 1800000u);
}

// The period field can be typed into. On closing the list, text that names an item selects it
// regardless of case, and any other text keeps the period that was in effect, first brought into
// the range 0 to 3.
TEST_F(SettingsDialogTest, TextTypedIntoThePeriodFieldKeepsTheIndexInRange) {
    struct Case {
        int indexBefore;
        const char* typed;
        int indexAfter;
    };
    // An index of 7 ends as 3 and one of -2 as 0, the nearest valid ends of the four-item table,
    // even though "banana" chooses nothing.
    const Case cases[] = {
        {3, "banana", 3},     // no item: the period stays
        {3, "", 3},           // field emptied
        {3, "5 MINUTES", 1},  // names an item
        {7, "banana", 3},     // a hand-edited index is brought into the table
        {-2, "banana", 0},
    };
    for (const Case& c : cases) {
        // The text alone would not tell the cases apart, as "banana" occurs three times, so the
        // index is part of the trace.
        SCOPED_TRACE(c.typed + std::string(" after index ") + std::to_string(c.indexBefore));
        m_engine.SetPeriodIndex(c.indexBefore);
        CSettingsDialog dialog(&m_engine);
        ASSERT_TRUE(ShowAndActivate(dialog));
        CPeriodComboBox* list = PeriodList(dialog);
        list->setFocus();
        list->lineEdit()->selectAll();
        // Empties the field first. The case with empty text depends on this, because typing an
        // empty string sends no key at all.
        PressKey(dialog, Qt::Key_Delete);
        QTest::keyClicks(QApplication::focusWidget(), c.typed);
        // Confirms that the field holds just what was typed and that nothing has been completed or
        // replaced before the list is closed.
        ASSERT_EQ(list->currentText(), c.typed);
        ASSERT_TRUE(CloseListOn(dialog, -1));
        EXPECT_EQ(m_engine.PeriodIndex(), c.indexAfter);
        // indexAfter is used to look up the table directly, so it has to stay within the four
        // periods.
        EXPECT_EQ(m_window.m_timerPeriodMs, CheckPeriods[c.indexAfter].milliseconds);
        EXPECT_EQ(list->count(), 4) << "typed text never becomes an item";
        CloseDialog(dialog, CloseBy::Escape);
    }
}

// Text typed into the field, or an item reached with the arrow keys, shows
// only while the field has the focus: once it leaves, and whenever the
// dialog closes, the field shows the period in effect.
TEST_F(SettingsDialogTest, PeriodFieldShowsThePeriodInEffectOnceTheFocusLeaves) {
    const struct {
        const char* what;
        Qt::Key key;  // typed into the field; Key_unknown types "abc"
        // True closes the dialog with the text still in the field; false moves the focus away with
        // Tab instead. The close member is read only when this is true.
        bool viaClose;
        CloseBy close;
    } cases[] = {
        {"text, then Tab", Qt::Key_unknown, false, CloseBy::Escape},
        {"arrow key, then Tab", Qt::Key_Down, false, CloseBy::Escape},
        {"text, then Enter", Qt::Key_unknown, true, CloseBy::Enter},
        {"text, then Esc", Qt::Key_unknown, true, CloseBy::Escape},
        {"text, then the close box", Qt::Key_unknown, true, CloseBy::CloseBox},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts at 30 minutes, so the Down key leads to "1 hour" and typed text leaves
        // a field that names no item.
        m_engine.SetPeriodIndex(2);
        CSettingsDialog dialog(&m_engine);
        ASSERT_TRUE(ShowAndActivate(dialog));
        CPeriodComboBox* list = PeriodList(dialog);
        list->setFocus();
        if (c.key == Qt::Key_unknown) {
            list->lineEdit()->selectAll();
            QTest::keyClicks(QApplication::focusWidget(), "abc");
        } else {
            PressKey(dialog, c.key);
        }
        // Makes sure the field really shows something else first; otherwise finding "30 minutes"
        // at the end would prove nothing.
        ASSERT_NE(list->currentText(), "30 minutes");
        if (c.viaClose) {
            CloseDialog(dialog, c.close);
        } else {
            PressKey(dialog, Qt::Key_Tab);
            ASSERT_FALSE(list->hasFocus());
        }
        // The field is looked at only after queued calls have run, so it does not matter whether
        // it is reset at once or a moment later.
        QCoreApplication::processEvents();
        EXPECT_EQ(list->currentText(), "30 minutes");
        EXPECT_EQ(list->currentIndex(), 2);
        EXPECT_EQ(m_engine.PeriodIndex(), 2);
        // Only the two Tab cases get here with the dialog still open.
        if (dialog.isVisible()) {
            CloseDialog(dialog, CloseBy::Escape);
        }
    }
}

// The engine's flag and the greyed controls follow the click while the dialog is open, and a
// second click brings both back.
TEST_F(SettingsDialogTest, ClearingEnableSoundGreysTheSoundFileAtOnce) {
    m_engine.SetSoundFlag(1);
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QCheckBox* enable = Find<QCheckBox>(dialog, CSettingsDialog::kEnableSoundBox);
    QLineEdit* name = Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox);
    QPushButton* browse = Find<QPushButton>(dialog, CSettingsDialog::kBrowseButton);

    QTest::mouseClick(enable, Qt::LeftButton);
    EXPECT_EQ(m_engine.SoundFlag(), 0);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_FALSE(browse->isEnabled());

    QTest::mouseClick(enable, Qt::LeftButton);
    EXPECT_EQ(m_engine.SoundFlag(), 1);
    EXPECT_TRUE(name->isEnabled());
    EXPECT_TRUE(browse->isEnabled());
}

// The sound name can be changed only through Browse. Typing into the box and closing with Enter
// leaves the engine's name as it was.
TEST_F(SettingsDialogTest, TypedSoundNameIsNeverTaken) {
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QLineEdit* name = Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox);
    name->setFocus();
    QTest::keyClicks(name, "typed.wav");
    CloseDialog(dialog, CloseBy::Enter);
    // The name the engine uses when the settings file gives none, as in SetUp.
    EXPECT_EQ(m_engine.AlertSoundName(), "alert2.wav");
}

// Clicks Browse and answers the file dialog: with path chosen, or cancelled
// when path is empty. Returns what the file dialog offered.
struct FileDialogSeen {
    // Stays false when no file dialog came up; callers check it before they trust the other
    // fields.
    bool shown = false;
    QStringList filters;
    QString initialName;
};

FileDialogSeen BrowseAndAnswer(QPushButton* browse, const QString& path) {
    FileDialogSeen seen;
    // Installed only for the length of this function. It writes to the local result by reference,
    // which works because the click below returns only after the modal dialog has been answered.
    const ScopedModalAnswerer answerer([&](QDialog& modal) {
        // Gives null for a modal window of another kind, such as a message box. That one is closed
        // so that the click can return, and shown stays false.
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        if (dialog == nullptr) {
            modal.close();  // not the file dialog the test waits for
            return;
        }
        seen.shown = true;
        seen.filters = dialog->nameFilters();
        // This is the object name of the name box inside Qt's own file dialog. Where no such box
        // is found the dialog is cancelled, so a test is not left waiting in it.
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (nameEdit != nullptr) {
            seen.initialName = nameEdit->text();
        }
        if (path.isEmpty() || nameEdit == nullptr) {
            dialog->reject();
        } else {
            // Typed into the name box, as a person would.
            nameEdit->setText(path);
            // The function is virtual, so QFileDialog's own accept() still runs, with its handling
            // of the typed name.
            static_cast<QDialog*>(dialog)->accept();  // public in the base
        }
    });
    QTest::mouseClick(browse, Qt::LeftButton);
    return seen;
}

// The chosen file lies in a subfolder and has a space in its name: the engine and the box get
// "door bell.wav", without the folder.
TEST_F(SettingsDialogTest, BrowseKeepsOnlyTheFileName) {
    std::filesystem::create_directory(m_dir.Path() / "sounds");
    // The file is really created, so the file dialog finds it when the path is accepted. Its four
    // bytes are not meant to be played.
    const std::string wav = m_dir.Write("sounds/door bell.wav", "RIFF");
    CSettingsDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    QPushButton* browse = Find<QPushButton>(dialog, CSettingsDialog::kBrowseButton);
    QLineEdit* name = Find<QLineEdit>(dialog, CSettingsDialog::kSoundNameBox);

    // An empty path makes the helper cancel. This comes first, while the name is still the one
    // from the start, so an unwanted change would be seen.
    FileDialogSeen seen = BrowseAndAnswer(browse, QString());
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.filters, QStringList({"Audio .wav (*.wav)"}));
    EXPECT_EQ(seen.initialName, "*.wav");
    EXPECT_EQ(m_engine.AlertSoundName(), "alert2.wav") << "cancel changes nothing";
    EXPECT_EQ(name->text(), "alert2.wav");

    seen = BrowseAndAnswer(browse, QString::fromStdString(wav));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(m_engine.AlertSoundName(), "door bell.wav");
    EXPECT_EQ(name->text(), "door bell.wav");
    // Ending the file dialog must not end the Settings dialog behind it.
    EXPECT_TRUE(dialog.isVisible());
}

// The modern-web box: under the other controls, its whole text shown, set
// from the engine and written to it at once.
TEST_F(SettingsDialogTest, ModernWebBoxFollowsAndSetsTheSwitch) {
    // The switch is on in the file, so a box that ignored the engine would be found clear below.
    LoadSettings("[Settings]\r\nModernWeb=1\r\n");
    CSettingsDialog dialog(&m_engine);
    auto* box = Find<QCheckBox>(dialog, CSettingsDialog::kModernWebBox);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Modern web (https, large pages, visible text only)");
    const QRect lowest = Find<QCheckBox>(dialog, CSettingsDialog::kNotifyBox)->geometry();
    // bottom() is the last pixel row inside the rectangle, so the two boxes may touch but not
    // overlap.
    EXPECT_GE(box->geometry().top(), lowest.bottom());
    EXPECT_LE(box->geometry().bottom(), dialog.height());
    // The size hint is the width the box needs for its text; anything narrower would cut it off.
    EXPECT_GE(box->width(), box->sizeHint().width());
    EXPECT_LE(box->geometry().right(), dialog.width());
    EXPECT_TRUE(box->isChecked());

    // Clicked twice, so both directions are checked and the engine ends with the value it was
    // loaded with.
    box->click();
    EXPECT_EQ(m_engine.ModernWeb(), 0);
    box->click();
    EXPECT_EQ(m_engine.ModernWeb(), 1);
    // A picture of the dialog for whoever reviews the layout.
    if (const char* artifacts = std::getenv("TOLVANE_TEST_ARTIFACTS")) {
        dialog.show();
        EXPECT_TRUE(dialog.grab().save(QString::fromLocal8Bit(artifacts) + "/settings_dialog.png"));
    }
    // Closing writes nothing of the switch: the engine saves it with the rest.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    char value[16] = "";
    GetProfileText("Settings", "ModernWeb", "(missing)", value, sizeof value,
                   m_engine.SettingsPath().c_str());
    EXPECT_STREQ(value, "1");
    // Lets a worker that may still be running after the switch was turned off and on finish before
    // the fixture takes down the engine and its window.
    EXPECT_TRUE(m_window.RunUntil([&] { return !m_engine.IsWorkerRunning(); }, 10s));
}

}  // namespace
