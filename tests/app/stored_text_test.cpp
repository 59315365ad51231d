// SPDX-License-Identifier: MIT
// Settings files made on Windows hold their texts in Windows-1252: the
// window shows them legibly and gives back the very bytes it was given.
#include <QLabel>
#include <QLineEdit>

#include "app/command_ids.h"
#include "dialogs/entry_dialog.h"
#include "engine/watch_table.h"
#include "tests/app/app_fixture.h"

namespace {

class StoredTextTest : public AppTest {
protected:
    void CloseAndWait() {
        Window().close();
        ASSERT_TRUE(WaitFor([&] { return !Window().isVisible(); }));
    }
};

std::string Fixture() {
    return TempDir::Read(TOLVANE_APP_FIXTURES "/windows_1252.ini");
}

TEST_F(StoredTextTest, AWindows1252FileIsShownLegiblyAndSavedBackByteForByte) {
    const std::string original = Fixture();
    m_dir.Write("Tolvane.ini", original);
    Open();
    ASSERT_EQ(List().rowCount(), 2);
    EXPECT_EQ(List().item(0, kNameColumn)->text(), QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me"));
    EXPECT_EQ(List().item(0, kAddressColumn)->text(),
              QString::fromUtf8("http://127.0.0.1:9/caf\xC3\xA9"));
    EXPECT_EQ(List().item(1, kNameColumn)->text(), QString::fromUtf8("Pr\xC3\xA9sent in UTF-8"));
    EXPECT_EQ(RowText(0, kNameColumn), "Caf\xE9 cr\xE8me");

    // The entry editor shows the texts the same way; left alone they stay.
    List().selectRow(0);
    QString shownInEditor;
    m_modals.answer = [&](QWidget* modal) {
        if (auto* editor = qobject_cast<CEntryDialog*>(modal)) {
            shownInEditor = FindControl<QLineEdit>(editor, CEntryDialog::kNameBox)->text();
        }
        return false;
    };
    Window().OnCommand(ID_MODIFY_URL);
    EXPECT_EQ(shownInEditor, QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me"));

    CloseAndWait();
    EXPECT_EQ(SettingsFile(), original);
}

TEST_F(StoredTextTest, AnEditedNameIsStoredInUtf8AndTheAddressKeepsItsBytes) {
    const std::string original = Fixture();
    m_dir.Write("Tolvane.ini", original);
    Open();
    List().selectRow(0);
    m_modals.answer = [&](QWidget* modal) {
        if (auto* editor = qobject_cast<CEntryDialog*>(modal)) {
            FindControl<QLineEdit>(editor, CEntryDialog::kNameBox)
                ->setText(QString::fromUtf8("Caf\xC3\xA9 au lait"));
        }
        return false;
    };
    Window().OnCommand(ID_MODIFY_URL);
    EXPECT_EQ(RowText(0, kNameColumn), "Caf\xC3\xA9 au lait");
    EXPECT_EQ(RowText(0, kAddressColumn), "http://127.0.0.1:9/caf\xE9");

    CloseAndWait();
    std::string expected = original;
    const std::string oldName = "Name=Caf\xE9 cr\xE8me\r\n";
    expected.replace(expected.find(oldName), oldName.size(), "Name=Caf\xC3\xA9 au lait\r\n");
    EXPECT_EQ(SettingsFile(), expected);
}

// The address is requested with the bytes the file holds, percent-encoded,
// never with replacement characters.
TEST_F(StoredTextTest, AWindows1252AddressIsFetchedWithItsOwnBytes) {
    // Either case of the hex digits is the same byte.
    m_server.ServePage("/caf%e9", "menu\n", "text/plain");
    m_server.ServePage("/caf%E9", "menu\n", "text/plain");
    WriteSettings({{"Caf\xE9", m_server.Url("/caf\xE9"), 1}});
    Open();
    Window().OnCommand(ID_LAUNCH_WATCHER);
    ASSERT_TRUE(WaitForIdle());
    std::vector<std::string> pageRequests;
    for (const RecordedRequest& request : m_server.Requests()) {
        if (request.path.starts_with("/caf")) {
            pageRequests.push_back(
                QString::fromStdString(request.requestLine).toUpper().toStdString());
        }
    }
    EXPECT_EQ(pageRequests, std::vector<std::string>{"GET /CAF%E9 HTTP/1.1"});
    EXPECT_EQ(RowState(0), kChangedState);
    EXPECT_EQ(Find<QLabel>(IDC_STATUS_LINE)->text(), "Status: URLs checking done. ");
}

}  // namespace
