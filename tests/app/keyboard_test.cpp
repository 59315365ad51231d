// SPDX-License-Identifier: MIT
// Plain Esc and Enter do nothing in the main window, wherever the focus is:
// they neither close it, nor press the add button, nor activate a row.
// Alt+Space opens the window menu.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/window/command_ids.h"
#include "tests/app/app_fixture.h"
#include "tests/dialogs/browser_stand_in.h"

namespace {

using KeyboardTest = AppTest;

TEST_F(KeyboardTest, EscapeAndEnterDoNothing) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 5}});
    CBrowserStandIn browser;
    CWatchDialog& window = Open();
    // Both boxes are filled so that an Enter which pressed the add button would show up as a
    // second row in the count below.
    Find<QLineEdit>(IDC_URL_BOX)->setText("http://127.0.0.1:9/typed");
    Find<QLineEdit>(IDC_NAME_BOX)->setText("Typed");

    const std::pair<const char*, int> targets[] = {{"URL box", IDC_URL_BOX},
                                                   {"name box", IDC_NAME_BOX},
                                                   {"list", IDC_WATCH_LIST},
                                                   {"add button", IDC_ADD_BUTTON}};
    // Qt reports the main Enter and the keypad Enter as different keys, the latter with its own
    // modifier, so handling one does not cover the other.
    const std::pair<const char*, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys[] = {
        {"Esc", {Qt::Key_Escape, Qt::NoModifier}},
        {"Enter", {Qt::Key_Return, Qt::NoModifier}},
        {"keypad Enter", {Qt::Key_Enter, Qt::KeypadModifier}}};
    for (const auto& [where, id] : targets) {
        for (const auto& [keyName, key] : keys) {
            QWidget* target = Find(id);
            // Focus and selection are set afresh for each of the 4 x 3 = 12 presses, so no press
            // depends on the one before, and Enter has a row it could activate.
            target->setFocus();
            List().selectRow(0);
            QTest::keyClick(target, key.first, key.second);
            // Lets anything the key press queued run before the checks look.
            QCoreApplication::processEvents();
            EXPECT_TRUE(window.isVisible()) << keyName << " in the " << where;
            EXPECT_EQ(List().rowCount(), 1) << keyName << " in the " << where;
            EXPECT_TRUE(browser.Opened().empty()) << keyName << " in the " << where;
        }
    }
    EXPECT_TRUE(m_modals.seen.empty());
}

TEST_F(KeyboardTest, DialogsOpenedFromTheWindowKeepTheirEscape) {
    WriteSettings({{"Page", "http://127.0.0.1:9/page", 5}});
    Open();
    List().selectRow(0);
    for (const int command : {ID_SETTINGS, ID_MODIFY_URL}) {
        int sightings = 0;
        // Called with the open dialog. The first sighting sends Esc; a second means the dialog
        // outlived it, so the count ends at 1 only if Esc worked.
        m_modals.answer = [&](QWidget* modal) {
            if (++sightings > 1) {
                return false;  // Esc did not close it: the watcher does
            }
            // With no focused child in the dialog, the key goes to the dialog itself.
            QWidget* focus = modal->focusWidget();
            QTest::keyClick(focus != nullptr ? focus : modal, Qt::Key_Escape);
            return true;
        };
        Window().OnCommand(command);
        EXPECT_EQ(sightings, 1) << "Esc closes the dialog of command " << command;
        EXPECT_TRUE(Window().isVisible());
    }
    // The callback refers to the loop's own counter, which no longer exists here, so it must not
    // stay set.
    m_modals.answer = nullptr;
}

TEST_F(KeyboardTest, AltSpaceOpensWindowMenu) {
    WriteSettings({});
    Open();
    const QStringList texts =
        PopupDuring([&] { QTest::keyClick(Find(IDC_URL_BOX), Qt::Key_Space, Qt::AltModifier); });
    // The first two items are only counted; mid(2) compares the last three, the separator reading
    // as "-".
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts.mid(2), QStringList({"-", "&About Tolvane...", "&Settings"}));
}

}  // namespace
