// SPDX-License-Identifier: MIT
// The add bar: what the add button hands on, and that the boxes keep their
// text whether or not the entry was taken.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/window/command_ids.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

using AddBarTest = AppTest;

// Drives the add button through a table of inputs, each in a window opened on empty settings. A
// case types a name and an address, clicks, and compares the list with the row it expects, or with
// no row when the add is refused. Both boxes must still hold the typed text afterwards, and no
// case may bring up a modal window.
struct AddCase {
    const char* what;
    QString name;
    QString url;
    bool taken;
    std::string storedName;
    std::string storedUrl;
};

TEST_F(AddBarTest, AddButtonCutsTextsAndKeepsBoxes) {
    const QString longUrl = "http://127.0.0.1/" + QString(283, 'u');  // 300 characters
    const QString accented = QString(60, QChar(0xE9));                // 120 bytes of UTF-8
    // Names are cut by bytes and addresses at 255: the 120 plain letters keep 98, while the
    // accented name keeps 49 characters, since each takes two bytes and 49 * 2 = 98.
    const AddCase cases[] = {
        {"plain", "Home", "http://127.0.0.1/a", true, "Home", "http://127.0.0.1/a"},
        {"name of 120 characters", QString(120, 'n'), "http://127.0.0.1/a", true,
         std::string(98, 'n'), "http://127.0.0.1/a"},
        {"URL of 300 characters", "u", longUrl, true, "u", longUrl.left(255).toStdString()},
        {"name cut between characters", accented, "http://127.0.0.1/a", true,
         accented.left(49).toStdString(), "http://127.0.0.1/a"},
        {"capitals in the prefix", "", "HtTp://127.0.0.1/a", true, "", "HtTp://127.0.0.1/a"},
        {"not http", "Secure", "https://127.0.0.1/a", false, "", ""},
        {"empty", "", "", false, "", ""},
    };
    for (const AddCase& c : cases) {
        WriteSettings({});
        Open();
        auto* nameBox = Find<QLineEdit>(IDC_NAME_BOX);
        auto* urlBox = Find<QLineEdit>(IDC_URL_BOX);
        nameBox->setText(c.name);
        urlBox->setText(c.url);
        QTest::mouseClick(Find<QPushButton>(IDC_ADD_BUTTON), Qt::LeftButton);

        // Asserted rather than expected, because the checks below read row 0 and need it to exist.
        ASSERT_EQ(List().rowCount(), c.taken ? 1 : 0) << c.what;
        if (c.taken) {
            EXPECT_EQ(RowText(0, kNameColumn), c.storedName) << c.what;
            EXPECT_EQ(RowText(0, kAddressColumn), c.storedUrl) << c.what;
            EXPECT_EQ(RowState(0), kWatchedState) << c.what;
            EXPECT_EQ(Window().Engine().Slot(0), kNewSlot) << c.what;
        }
        // Compared with the full input, not the stored text, so a box rewritten with the cut
        // version would fail.
        EXPECT_EQ(nameBox->text(), c.name) << c.what;
        EXPECT_EQ(urlBox->text(), c.url) << c.what;
        // The window goes before the next case writes its settings and opens another.
        m_window.reset();
    }
    EXPECT_TRUE(m_modals.seen.empty()) << "a rejected add shows nothing";
}

}  // namespace
