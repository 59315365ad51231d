// SPDX-License-Identifier: MIT
// Ending the window before it runs: a signal that came before the window
// was made, or while a box of its start is up, ends its modal run as soon as
// the run begins, and saves; a window that will not go does not hold the
// close back for ever.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <filesystem>

#include "app/window/end_signals.h"
#include "tests/app/app_fixture.h"

namespace {

using StartEndTest = AppTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(EndSignalsPendingTest, SignalsBeforeTheCallIsSetAreHandedOverOnce) {
    CEndSignals catcher;
    ASSERT_TRUE(catcher.Active());
    std::raise(SIGTERM);
    std::raise(SIGINT);
    QCoreApplication::processEvents();
    int calls = 0;
    catcher.OnSignal([&] { ++calls; });
    EXPECT_EQ(calls, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

// Runs the window's modal run; true when it ended by itself, false when
// it had to be ended from here after a long while.
bool RunEndsByItself(CWatchDialog& window) {
    bool forced = false;
    QTimer::singleShot(20000, &window, [&] {
        forced = true;
        window.done(QDialog::Rejected);
    });
    window.exec();
    return !forced;
}

TEST_F(StartEndTest, SignalBeforeTheWindowRunsEndsItsRunAndSaves) {
    struct Case {
        const char* what;
        bool settingsFile;  // without one, the start shows "ini file can't be opened !"
        bool beforeWindow;  // signalled before the window is made, else at the box
    };
    for (const Case& c : {Case{"before the window is made", true, true},
                          Case{"at the missing-settings box", false, false}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(m_dir.File("Tolvane.ini"));
        if (c.settingsFile) {
            WriteSettings({{"Page", "http://127.0.0.1:9/page", 5}});
        }
        CEndSignals catcher;
        ASSERT_TRUE(catcher.Active());
        if (c.beforeWindow) {
            std::raise(SIGTERM);
            QCoreApplication::processEvents();
        }
        bool raised = false;
        m_modals.seen.clear();
        m_modals.answer = [&](QWidget*) {
            if (!c.beforeWindow && !raised) {
                raised = true;
                std::raise(SIGTERM);
            }
            return true;  // the box stays open until the signal answers it
        };
        m_window = std::make_unique<CWatchDialog>(nullptr, &catcher);
        m_modals.answer = nullptr;
        // Only the box the signal answered (looked at again while it stood).
        for (const ModalWatcher::Seen& box : m_modals.seen) {
            EXPECT_EQ(box.text.toStdString(), "ini file can't be opened !");
        }
        EXPECT_EQ(m_modals.seen.empty(), c.settingsFile);
        EXPECT_TRUE(RunEndsByItself(*m_window)) << "the window's run did not end";
        EXPECT_FALSE(m_window->isVisible());
        const std::string saved = SettingsFile();
        EXPECT_TRUE(c.settingsFile ? Contains(saved, "Chksum=5\r\nName=Page\r\n")
                                   : std::filesystem::exists(m_dir.File("Tolvane.ini")))
            << saved;
        m_window.reset();
    }
}

// The close box still works after an end that came before the run: the
// run then never begins, and a close asked for after it still ends it.
TEST_F(StartEndTest, AWindowClosedBeforeItsRunDoesNotRunOnIgnoringItsClose) {
    WriteSettings({});
    m_window = std::make_unique<CWatchDialog>();
    m_window->Engine().AddEntry("http://127.0.0.1:9/early", "Early");
    m_window->EndAsClosed();
    EXPECT_TRUE(RunEndsByItself(*m_window));
    EXPECT_TRUE(Contains(SettingsFile(), "Name=Early\r\n")) << SettingsFile();
}

// A window of the main window's that is no dialog and refuses to close
// holds the quit back a little while, not for ever.
TEST_F(StartEndTest, QuitEndsPastAWindowThatRefusesToClose) {
    class CStubborn : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    WriteSettings({});
    Open();
    auto* stubborn = new CStubborn(&Window(), Qt::Window);
    stubborn->setWindowModality(Qt::WindowModal);
    stubborn->show();
    bool ended = false;
    QObject::connect(&Window(), &QDialog::finished, [&] { ended = true; });
    Window().EndAsClosed();
    EXPECT_TRUE(WaitFor([&] { return ended; })) << "the quit waits for the window for ever";
}

}  // namespace
