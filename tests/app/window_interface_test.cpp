// SPDX-License-Identifier: MIT
// The engine's window operations as the Qt window carries them out: rows,
// message boxes, the credentials prompt and calls from a worker thread.
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/window/command_ids.h"
#include "app/window/credentials_dialog.h"
#include "engine/watch_table.h"
#include "res/pictures.h"
#include "tests/app/app_fixture.h"

namespace {

class WindowInterfaceTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        WriteSettings({{"One", "http://127.0.0.1:9/1", 5}, {"Two", "http://127.0.0.1:9/2", 6}});
        Open();
    }
};

TEST_F(WindowInterfaceTest, CallFromWorkerRunsOnUiThreadWhileWorkerWaits) {
    QThread* ranOn = nullptr;
    int seenAfterCall = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        int value = 0;
        Window().CallOnUiThread([&] {
            ranOn = QThread::currentThread();
            value = Window().RowCount();
        });
        seenAfterCall = value;  // the task has run when the call returns
        done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_EQ(seenAfterCall, 2);

    // On the UI thread itself the task runs at once.
    bool ran = false;
    Window().CallOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(WindowInterfaceTest, RowsKeepStateTextsAndSelectionAsTheEngineExpects) {
    // A changed row shows icon 130; replacing its state takes the selection
    // and the focus off it.
    List().setCurrentCell(1, kNameColumn);
    List().selectRow(1);
    Window().SetRowState(1, kChangedState);
    EXPECT_EQ(RowState(1), kChangedState);
    EXPECT_EQ(List().item(1, kStateColumn)->icon().pixmap(16).toImage(),
              PictureIcon(kIconEntryChanged).pixmap(16).toImage());
    EXPECT_EQ(List().SelectedRow(), -1);
    EXPECT_FALSE(List().currentIndex().isValid());
    Window().SetRowState(1, 0x13000);
    EXPECT_EQ(RowState(1), 0x3000u) << "16 bits";
    EXPECT_TRUE(List().item(1, kStateColumn)->icon().isNull()) << "no state image 3";

    // Texts leave the list as the bytes they came as, whole and in any
    // encoding, shown decoded; a missing row reads as no text.
    struct Text {
        std::string bytes;
        QString shown;
    };
    const Text texts[] = {
        {"ab\xC3\xA9\xC3\xA9", QStringLiteral("ab\u00E9\u00E9")},        // UTF-8
        {"Caf\xE9 \x80\x9F", QStringLiteral("Caf\u00E9 \u20AC\u0178")},  // Windows-1252
        {std::string(3000, 'n'), QString(3000, QChar('n'))},
    };
    for (const Text& text : texts) {
        Window().SetRowText(0, kNameColumn, text.bytes.c_str());
        EXPECT_EQ(Window().GetRowText(0, kNameColumn), text.bytes);
        EXPECT_EQ(List().item(0, kNameColumn)->text(), text.shown);
    }
    EXPECT_EQ(Window().GetRowText(5, kNameColumn), "");
    EXPECT_EQ(Window().GetRowState(5), 0u);

    Window().InsertRow(99);
    EXPECT_EQ(List().rowCount(), 3) << "inserting past the end appends";
    EXPECT_EQ(RowText(2, kAddressColumn), "");
    Window().DeleteRow(0);
    EXPECT_EQ(RowText(0, kNameColumn), "Two");
}

TEST_F(WindowInterfaceTest, MessagesArePlainTextWithTheirIcons) {
    const std::pair<MessageIcon, QMessageBox::Icon> icons[] = {
        {MessageIcon::None, QMessageBox::NoIcon},
        {MessageIcon::Error, QMessageBox::Critical},
        {MessageIcon::Exclamation, QMessageBox::Warning}};
    for (const auto& [icon, boxIcon] : icons) {
        m_modals.seen.clear();
        Window().ShowMessage("<b>100%</b> %s", "tolvane", icon, icon == MessageIcon::Exclamation);
        ASSERT_EQ(m_modals.seen.size(), 1u);
        EXPECT_EQ(m_modals.seen[0].text, "<b>100%</b> %s");
        EXPECT_EQ(m_modals.seen[0].format, Qt::PlainText);
        EXPECT_EQ(m_modals.seen[0].title, "tolvane");
        EXPECT_EQ(m_modals.seen[0].icon, boxIcon);
        EXPECT_EQ(m_modals.seen[0].onTop, icon == MessageIcon::Exclamation);
    }
}

TEST_F(WindowInterfaceTest, CredentialsPromptOfAPassRunsOnUiThread) {
    // A page behind a password, fetched by a pass on its worker: the prompt
    // shows on the UI thread, and what the user typed goes with the resent
    // request, or nothing is resent when the user gives up.
    for (const bool accept : {true, false}) {
        m_window.reset();
        m_server.Serve(
            "/members",
            {ScriptedReply::Page("no\n", 401, "WWW-Authenticate: Basic realm=\"Members\"\r\n"),
             ScriptedReply::Page("members only\n")});
        WriteSettings({{"Members", m_server.Url("/members"), 1}});
        Open();
        QThread* shownOn = nullptr;
        bool masked = false;
        m_modals.answer = [&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            auto* user = FindControl<QLineEdit>(modal, IDC_CREDENTIALS_USER);
            auto* password = FindControl<QLineEdit>(modal, IDC_CREDENTIALS_PASSWORD);
            if (dialog == nullptr || user == nullptr || password == nullptr) {
                return false;
            }
            shownOn = QThread::currentThread();
            masked = password->echoMode() == QLineEdit::Password;
            user->setText("alice");
            password->setText("s3cret");
            accept ? dialog->accept() : dialog->reject();
            return true;
        };
        Window().OnCommand(ID_LAUNCH_WATCHER);
        ASSERT_TRUE(WaitForIdle());
        m_modals.answer = nullptr;

        EXPECT_EQ(shownOn, QThread::currentThread()) << accept;
        EXPECT_TRUE(masked);
        const std::vector<RecordedRequest> requests = m_server.Requests("/members");
        ASSERT_EQ(requests.size(), accept ? 2u : 1u);
        if (accept) {
            EXPECT_EQ(requests[1].Header("Authorization"), "Basic YWxpY2U6czNjcmV0");
            EXPECT_EQ(RowState(0), kChangedState);
        } else {
            EXPECT_EQ(RowState(0), kWatchedState);
        }
        m_server.ClearRequests();
    }
}

TEST_F(WindowInterfaceTest, TheUpdateCheckPromptSaysThatItIsForTheUpdateCheck) {
    // An entry's prompt and the start-up update check's prompt, told apart
    // by their text.
    m_window.reset();
    const ScriptedReply challenge =
        ScriptedReply::Page("no\n", 401, "WWW-Authenticate: Basic realm=\"Members\"\r\n");
    m_server.Serve("/check_TLVN_update.html", {challenge, ScriptedReply::Page("up to date\n")});
    m_server.Serve("/members", {challenge, ScriptedReply::Page("members only\n")});
    WriteSettings({{"Members", m_server.Url("/members"), 1}});
    std::vector<QString> texts;
    m_modals.answer = [&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr || FindControl<QLineEdit>(modal, IDC_CREDENTIALS_USER) == nullptr) {
            return false;
        }
        QString text;
        for (const QLabel* label : modal->findChildren<QLabel*>()) {
            text += label->text();
        }
        texts.push_back(text);
        dialog->reject();
        return true;
    };
    Open();
    Window().OnCommand(ID_LAUNCH_WATCHER);
    ASSERT_TRUE(WaitForIdle());
    m_modals.answer = nullptr;

    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].startsWith("For the update check, the server 127.0.0.1 asks"))
        << texts[0].toStdString();
    EXPECT_TRUE(texts[1].startsWith("The server 127.0.0.1 asks")) << texts[1].toStdString();
}

}  // namespace
