// SPDX-License-Identifier: MIT
// What the main window's tests share: a fresh working folder with its
// settings file, a loopback page server, a watcher that answers every modal
// window the main window opens, and helpers that act as a person would.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPalette>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/watch_dialog.h"
#include "app/window/watch_list.h"
#include "dialogs/control_id.h"
#include "dialogs/modal_runner.h"
#include "tests/dialogs/browser_stand_in.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

// Is handed every modal window the program runs (dialogs/modal_runner.h)
// as its modal loop starts, records it and closes it. A test may answer a
// window itself through answer (return true when it has answered it); a
// window still open once its pending events have run is handed on again.
class ModalWatcher {
public:
    struct Seen {
        QString className;  // "QMessageBox", "CEntryDialog", ...
        QString title;
        QString text;  // message boxes only
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool onTop = false;
    };

    ModalWatcher();
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;
    std::function<bool(QWidget*)> answer;
    std::vector<Seen> seen;

private:
    void Look(QDialog& modal);
    ModalAnswerer m_previous;
};

// A dark palette such as a desktop's dark theme hands the program.
QPalette DarkPalette();

struct TestEntry {
    std::string name;
    std::string url;
    int checksum = 0;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes Tolvane.ini with the entries in sections 0 to n-1; settings are
    // extra lines of the "Settings" section. The update notice is off.
    void WriteSettings(const std::vector<TestEntry>& entries, const std::string& settings = "");
    // Makes the main window over the settings file (its initialisation runs)
    // and shows it without a modal loop.
    CWatchDialog& Open();
    CWatchDialog& Window() { return *m_window; }
    CWatchList& List() { return *m_window->List(); }
    template <typename Control = QWidget>
    Control* Find(int id) {
        return FindControl<Control>(m_window.get(), id);
    }

    // Processes events until condition holds or timeoutMs passes.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);
    // Waits until no worker runs (and the list commands are enabled again).
    bool WaitForIdle();

    // The centre of a row's name cell, in the list's viewport.
    QPoint RowPoint(int row);
    void DoubleClickRow(int row);
    // A right-click at pos in the viewport: the press selects, then the
    // context-menu request. Returns the texts of the menu that opened (the
    // menu is closed again), empty when none opened.
    QStringList RightClick(QWidget* target, QPoint pos);
    // The popup menu that opens while action runs, closed again: its texts.
    static QStringList PopupDuring(const std::function<void()>& action);

    unsigned RowState(int row) { return Window().GetRowState(row); }
    std::string RowText(int row, int column);
    std::string SettingsFile() { return TempDir::Read(m_dir.File("Tolvane.ini")); }
    // Serves body as a text page at path; returns its address.
    std::string ServeText(const std::string& path, const std::string& body);
    // The checksum the program finds for a page with this body.
    int ChecksumOf(const std::string& body);

    // No installed program is within reach of a test that opens no browser
    // stand-in of its own.
    CBrowserStandIn m_noOpener{CBrowserStandIn::kNoOpener};
    TempDir m_dir;
    TempDir m_state;  // XDG_STATE_HOME: where the window keeps its size and place
    ScopedWorkingDir m_cwd{m_dir.Path()};
    LoopbackHttpServer m_server;
    ModalWatcher m_modals;
    std::unique_ptr<CWatchDialog> m_window;
};
