// SPDX-License-Identifier: MIT
// The About box: version and update checksum texts, the home-page link and
// what a click on it does.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cstdlib>

#include "dialogs/about_dialog.h"
#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "engine/watch_engine.h"
#include "fetch/checksum.h"
#include "linkedit/link_edit.h"
#include "platform/build_config.h"
#include "platform/version.h"
#include "tests/dialogs/browser_stand_in.h"
#include "tests/dialogs/dialog_driver.h"
#include "tests/support/http_server.h"
#include "tests/support/recording_window.h"

namespace {

class AboutDialogTest : public ::testing::Test {
protected:
    // Cleared here and not at the end of each test, because a failed ASSERT returns from the test
    // body early while TearDown still runs.
    void TearDown() override { unsetenv("TOLVANE_HOME_URL"); }

    QString LabelText(CAboutDialog& dialog, int id) {
        // A missing control gives a text that names its id, so the comparison fails with a
        // readable message instead of a null dereference.
        auto* label = FindControl<QLabel>(&dialog, id);
        return label != nullptr ? label->text() : QString("(no control %1)").arg(id);
    }
    CLinkEdit* LinkEdit(CAboutDialog& dialog) {
        return FindControl<CLinkEdit>(&dialog, CAboutDialog::kLinkEdit);
    }
    // Clicks point of the link control's text area.
    static void ClickAt(CLinkEdit* edit, QPoint point) {
        QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, point);
    }
    // Needs at least one link in the control and a rectangle that is already laid out. The point
    // is in the viewport's coordinates, which is what ClickAt takes.
    static QPoint LinkCentre(CLinkEdit* edit) {
        const LinkRect& rect = edit->Links().front().rect;
        return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    }

    // No installed program is within reach of a test that opens no browser
    // stand-in of its own.
    CBrowserStandIn m_noOpener{CBrowserStandIn::kNoOpener};
    // Declared before the engine, which is constructed with a reference to it; members are
    // destroyed in reverse order, so the window also outlives the engine.
    CRecordingWindow m_window;
    CWatchEngine m_engine{m_window};
};

TEST_F(AboutDialogTest, ShowsTheVersionTheUpdateChecksumAndTheHomePageLink) {
    CAboutDialog dialog(&m_engine);
    const CDialogUnits units(dialog.font());
    EXPECT_EQ(dialog.windowTitle(), "About Tolvane");
    // The expected size is in dialog units and converted with the dialog's own font, so the check
    // holds whatever font the platform picks.
    EXPECT_EQ(dialog.size(), units.Size(235, 63));
    auto* ok = FindControl<QPushButton>(&dialog, CAboutDialog::kOkButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());

    char version[32];
    // The expected text is built from GetVersionString, so a new version number needs no change
    // here.
    EXPECT_EQ(LabelText(dialog, CAboutDialog::kVersionText),
              QString("Tolvane Version: ") + GetVersionString(version, sizeof version));
    // No update check has succeeded yet.
    EXPECT_EQ(LabelText(dialog, CAboutDialog::kChecksumText), "Last version check-sum: 00000000");

    CLinkEdit* edit = LinkEdit(dialog);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->geometry(), units.Rect(39, 35, 129, 12));
    ASSERT_EQ(edit->Links().size(), 1u);
    EXPECT_EQ(edit->Links().front().id, CAboutDialog::kHomePageLink);
    EXPECT_EQ(edit->Links().front().text, QString::fromUtf8(HomePageLinkText()));
    EXPECT_TRUE(edit->toPlainText().contains(QString::fromUtf8(HomePageLinkText())));
    EXPECT_FALSE(edit->toPlainText().contains("<%")) << "markup never shows";

    ASSERT_TRUE(ShowAndActivate(dialog));
    EXPECT_FALSE(edit->Links().front().rect.IsEmpty()) << "the link is placed";
    // The link sits on the dialog's own background.
    EXPECT_EQ(edit->viewport()->grab().toImage().pixelColor(1, 1),
              dialog.palette().color(QPalette::Window));
    EXPECT_EQ(QApplication::focusWidget(), ok);
    CloseDialog(dialog, CloseBy::Enter);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(AboutDialogTest, LinkControlIsASingleLineFieldOfTheDialog) {
    CAboutDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    CLinkEdit* edit = LinkEdit(dialog);
    const QString shown = edit->toPlainText();

    // Tab and Shift+Tab move the focus on and put no tab into the text.
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        // Set again for each key, since the key of the round before has moved the focus away.
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
        QTest::keyClick(edit, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_FALSE(edit->hasFocus()) << key;
        EXPECT_EQ(edit->toPlainText(), shown) << key;
    }

    // Typing works; pasted line breaks become blanks.
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "ab");
    QApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\nthree"));
    edit->paste();
    // The pair \r\n counts as one line break: "one\r\ntwo\nthree" arrives as "one two three", with
    // a single blank at each break.
    EXPECT_EQ(edit->toPlainText(), shown + "abone two three");
    EXPECT_EQ(edit->document()->blockCount(), 1);

    // Enter is the dialog's: the default button (OK) responds.
    QTest::keyClick(edit, Qt::Key_Return);
    // Still one block, so the Return key closed the dialog without also being typed into the
    // field.
    EXPECT_EQ(edit->document()->blockCount(), 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The link is drawn in its own font, larger than the dialog's: every pixel
// of it shows the hand and takes a click.
TEST_F(AboutDialogTest, TheWholeDrawnLinkIsClickable) {
    setenv("TOLVANE_HOME_URL", "http://127.0.0.1:9/tolvane.html", 1);
    CBrowserStandIn browser;
    CAboutDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    CLinkEdit* edit = LinkEdit(dialog);
    const QString text = QString::fromUtf8(HomePageLinkText());
    const int start = static_cast<int>(edit->toPlainText().indexOf(text));
    ASSERT_GE(start, 0);
    QTextCursor cursor(edit->document());
    cursor.setPosition(start);
    const QRect first = edit->cursorRect(cursor);
    // Placed behind the link's last character, the cursor's left edge is the first x that no
    // longer belongs to the link. The loop therefore stops before drawnRight, and the last pixel
    // to click is drawnRight - 1.
    cursor.setPosition(start + static_cast<int>(text.size()));
    const int drawnRight = edit->cursorRect(cursor).left();
    ASSERT_GT(drawnRight, first.left());

    QWidget* area = edit->viewport();
    const int y = first.center().y();
    for (int x = first.left(); x < drawnRight; ++x) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, y), area->mapToGlobal(QPointF(x, y)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(area, &move);
        // The hand is a cursor made from a bitmap, so its shape reads as BitmapCursor and not as
        // PointingHandCursor.
        ASSERT_EQ(area->cursor().shape(), Qt::BitmapCursor)
            << "no hand at x=" << x << " of a link drawn from " << first.left() << " to "
            << drawnRight;
    }
    ClickAt(edit, QPoint(drawnRight - 1, y));
    EXPECT_EQ(browser.Opened().size(), 1u) << "a click on the link's last pixel";
}

TEST_F(AboutDialogTest, ShowsTheChecksumOfTheLastUpdateCheckPaddedToEightDigits) {
    LoopbackHttpServer server;
    const std::string page = "Tolvane 0.830\n";
    server.ServePage("/check_TLVN_update.html", page);
    setenv("TOLVANE_UPDATE_URL", server.Url("/check_TLVN_update.html").c_str(), 1);
    ASSERT_EQ(m_engine.CheckForUpdate(), 1);
    unsetenv("TOLVANE_UPDATE_URL");
    const int checksum = m_engine.UpdateChecksum();
    ASSERT_GT(checksum, 0);
    // Below 10000000 the number has at most seven digits, so at least one zero must be put in
    // front: 1234567 would show as 01234567. With eight digits the test would pass without any
    // padding.
    ASSERT_LT(checksum, 10000000) << "short enough to need padding";

    CAboutDialog dialog(&m_engine);
    EXPECT_EQ(LabelText(dialog, CAboutDialog::kChecksumText),
              QString("Last version check-sum: %1").arg(checksum, 8, 10, QChar('0')));
}

TEST_F(AboutDialogTest, ClickOnTheLinkOpensTheHomePageAndNothingElseDoes) {
    setenv("TOLVANE_HOME_URL", "http://127.0.0.1:9/tolvane.html", 1);
    CBrowserStandIn browser;
    CAboutDialog dialog(&m_engine);
    ASSERT_TRUE(ShowAndActivate(dialog));
    CLinkEdit* edit = LinkEdit(dialog);

    const LinkRect& rect = edit->Links().front().rect;
    // Five pixels right of the link but at its middle height, so only the horizontal position can
    // rule this click out.
    ClickAt(edit, QPoint(rect.right + 5, (rect.top + rect.bottom) / 2));
    EXPECT_TRUE(browser.Opened().empty()) << "a click beside the link";

    ClickAt(edit, LinkCentre(edit));
    // Exactly one address after both clicks, which also shows that the click beside the link has
    // opened nothing in the meantime.
    ASSERT_EQ(browser.Opened().size(), 1u);
    EXPECT_EQ(browser.Opened()[0], QUrl("http://127.0.0.1:9/tolvane.html"));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AboutDialogTest, FailedOpeningIsShownAndTheBoxStaysOpen) {
    // Only http addresses are handed to the browser; anything else fails,
    // and so does an address whose launcher ends with an error.
    const struct {
        const char* home;
        int launcher;  // the launcher's exit status
        size_t handed;
    } cases[] = {{"file:///etc/passwd", 0, 0}, {"http://127.0.0.1:9/tolvane.html", 4, 1}};
    for (const auto& c : cases) {
        setenv("TOLVANE_HOME_URL", c.home, 1);
        // Made anew in each round, so it ends with that case's status and its list of opened
        // addresses starts empty.
        CBrowserStandIn browser(c.launcher);
        CAboutDialog dialog(&m_engine);
        ASSERT_TRUE(ShowAndActivate(dialog));
        CLinkEdit* edit = LinkEdit(dialog);

        struct Seen {
            bool shown = false;
            QString text, title;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            QWidget* parent = nullptr;
        } seen;
        // Must be in place before the click: the error box is modal, so the click returns only
        // once something has closed the box.
        const ScopedModalAnswerer answerer([&](QDialog& modal) {
            if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
                // Everything is copied while the box exists; the checks run after it has been
                // closed.
                seen = {true, box->text(), box->windowTitle(), box->icon(), box->parentWidget()};
                box->accept();
            } else {
                // Closing an unexpected dialog lets the click return; shown then stays false and
                // the test fails instead of hanging.
                modal.close();  // not the box the test waits for
            }
        });

        ClickAt(edit, LinkCentre(edit));
        ASSERT_TRUE(seen.shown) << c.home;
        EXPECT_EQ(seen.text, "An error occured during url opening");
        EXPECT_EQ(seen.title, "Tolvane/About");
        EXPECT_EQ(seen.icon, QMessageBox::Critical);
        EXPECT_EQ(seen.parent, &dialog);
        EXPECT_EQ(browser.Opened().size(), c.handed) << c.home;
        EXPECT_TRUE(dialog.isVisible());
    }
}

}  // namespace
