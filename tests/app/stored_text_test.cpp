// SPDX-License-Identifier: MIT
// Settings files made on Windows hold their texts in Windows-1252: the
// window shows them legibly and gives back the very bytes it was given.
#include <QLabel>
#include <QLineEdit>

#include "app/window/command_ids.h"
#include "dialogs/entry_dialog.h"
#include "dialogs/stored_text.h"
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

// Byte sequences that only look like UTF-8 (overlong forms, surrogates,
// code points past U+10FFFF) are no UTF-8: a name holding one is shown as
// Windows-1252, byte by byte, in the list as anywhere else.
TEST_F(StoredTextTest, ANameWithOverlongOrOutOfRangeUtf8IsShownAsWindows1252) {
    const struct {
        const char* what;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"overlong slash, two bytes", "a\xC0\xAF", QStringLiteral("a\u00C0\u00AF")},
        {"overlong, lead 0xC1", "\xC1\xBF", QStringLiteral("\u00C1\u00BF")},
        {"overlong, three bytes", "\xE0\x80\xAF", QStringLiteral("\u00E0\u20AC\u00AF")},
        {"overlong, four bytes", "\xF0\x80\x80\xAF", QStringLiteral("\u00F0\u20AC\u20AC\u00AF")},
        {"a surrogate", "\xED\xA0\x80", QStringLiteral("\u00ED\u00A0\u20AC")},
        {"past U+10FFFF", "\xF4\x90\x80\x80", QStringLiteral("\u00F4\u0090\u20AC\u20AC")},
        {"well-formed, for contrast", "caf\xC3\xA9", QStringLiteral("caf\u00E9")},
    };
    WriteSettings({{"placeholder", "http://127.0.0.1:9/a", 1}});
    Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownText(c.bytes), c.shown);
        Window().SetRowText(0, kNameColumn, c.bytes.c_str());
        EXPECT_EQ(List().item(0, kNameColumn)->text(), c.shown);
        EXPECT_EQ(RowText(0, kNameColumn), c.bytes) << "the bytes stay as they are";
    }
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
