// SPDX-License-Identifier: MIT
#include "dialogs/entry_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/modal_runner.h"
#include "dialogs/stored_text.h"
#include "engine/watch_engine.h"
#include "engine/watch_table.h"
#include "engine/watch_window.h"
#include "render/browser_lookup.h"

namespace {

// Shows the text the rules give, with its line count and what each
// selector matched.
void ShowPreview(QWidget* parent, const std::string& text, const std::string& matches) {
    QDialog preview(parent);
    preview.setWindowTitle(QStringLiteral("Text that would be watched"));
    auto* layout = new QVBoxLayout(&preview);
    // Counts newline characters: "a\nb\n" gives "2 lines".
    const auto lines = std::count(text.begin(), text.end(), '\n');
    QString summary =
        QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
    if (!matches.empty()) {
        summary += QStringLiteral(" (") + QString::fromStdString(matches) + QStringLiteral(")");
    }
    auto* count = new QLabel(summary, &preview);
    SetControlId(count, CEntryDialog::kPreviewLines);
    // The size is passed along, so a zero byte in the text does not end it early. The box takes
    // plain text, so markup in it is shown and not rendered.
    auto* box =
        new QPlainTextEdit(QString::fromUtf8(text.data(), static_cast<int>(text.size())), &preview);
    box->setReadOnly(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    SetControlId(box, CEntryDialog::kPreviewText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &preview);
    // The Close button has the reject role, so it is this signal that a click sends.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &preview, &QDialog::reject);
    layout->addWidget(count);
    layout->addWidget(box);
    layout->addWidget(buttons);
    preview.resize(560, 400);
    RunModal(preview);
}

}  // namespace

// The engine is kept only when its modern-web switch is on. From here on a non-null m_engine
// therefore means that the rule boxes exist, and the other methods test it before touching them.
CEntryDialog::CEntryDialog(IWatchWindow* owner, int row, QWidget* parent, CWatchEngine* engine)
    : CTemplateDialog(parent, QStringLiteral("URL watching changes"), 361, 38),
      m_owner(owner),
      m_engine(engine != nullptr && engine->ModernWeb() != 0 ? engine : nullptr),
      m_row(row) {
    // Layout 135, in tab order.
    m_nameBox = AddControl<QLineEdit>(kNameBox, 2, 1, 103, 14);
    m_addressBox = AddControl<QLineEdit>(kAddressBox, 2, 18, 356, 14);
    if (m_engine != nullptr) {
        AddRuleControls();
    }
    // Comes last because it fills the boxes created above, the rule boxes included.
    OnInitDialog();
}

void CEntryDialog::AddRuleControls() {
    // Same width as the plain editor, but 119 units high instead of 38 to hold the rule rows.
    setFixedSize(Units().Size(361, 119));
    const auto addRow = [&](int id, int y, const QString& label, const QString& hint) {
        auto* caption = AddControl<QLabel>(0, 2, y + 2, 78, 10);
        caption->setText(label);
        auto* box = AddControl<QLineEdit>(id, 82, y, 276, 14);
        box->setPlaceholderText(hint);
        // Lets the caption's Alt shortcut move the focus to its box.
        caption->setBuddy(box);
        return box;
    };
    m_watchOnlyBox = addRow(kWatchOnlyBox, 35, QStringLiteral("&Watch only:"),
                            QStringLiteral("CSS selector or XPath; empty: the whole page"));
    m_leaveOutBox = addRow(kLeaveOutBox, 52, QStringLiteral("&Leave out:"),
                           QStringLiteral("CSS selector or XPath"));
    m_ignoreLinesBox = addRow(kIgnoreLinesBox, 69, QStringLiteral("&Ignore lines matching:"),
                              QStringLiteral("regular expression"));
    m_browserBox = AddControl<QCheckBox>(kBrowserBox, 82, 86, 276, 12);
    m_browserBox->setText(QStringLiteral("Read with a &browser (runs the page's scripts)"));
    auto* test = AddControl<QPushButton>(kTestButton, 2, 102, 50, 14);
    test->setText(QStringLiteral("&Test"));
    // Buttons in a dialog are auto-default otherwise, and Enter in a text box could then start a
    // fetch.
    test->setAutoDefault(false);
    connect(test, &QPushButton::clicked, this, &CEntryDialog::OnTest);
    m_ruleMessage = AddControl<QLabel>(kRuleMessage, 56, 101, 302, 17);
    m_ruleMessage->setWordWrap(true);
    // A message may contain characters that look like markup, for instance from a selector; they
    // are shown as they are.
    m_ruleMessage->setTextFormat(Qt::PlainText);
}

// Keeps each stored text beside the shown one. The pair is what later tells an untouched box from
// an edited one, so the stored members must not change while the editor is open.
bool CEntryDialog::OnInitDialog() {
    m_storedAddress = m_owner->GetRowText(m_row, kAddressColumn);
    m_addressBox->setText(ShownText(m_storedAddress));
    m_storedName = m_owner->GetRowText(m_row, kNameColumn);
    m_nameBox->setText(ShownText(m_storedName));
    if (m_engine != nullptr) {
        m_storedRules = m_engine->EntryRules(m_row);
        m_watchOnlyBox->setText(ShownText(m_storedRules.watchOnly));
        m_leaveOutBox->setText(ShownText(m_storedRules.leaveOut));
        m_ignoreLinesBox->setText(ShownText(m_storedRules.ignoreLines));
        m_browserBox->setChecked(m_storedRules.browser);
        std::string browser;
        std::string missing;
        if (!FindBrowser(browser, missing)) {
            // Left usable while set, so that it can be cleared.
            m_browserBox->setEnabled(m_storedRules.browser);
            m_browserBox->setToolTip(
                QStringLiteral("Install the package %1 to read pages with a browser")
                    .arg(QString::fromUtf8(kBrowserPackage)));
        }
    }
    m_nameBox->setFocus();
    return true;
}

// Call only with m_engine set, since the boxes are null otherwise. Each box is matched with the
// stored text it was filled from; mixing them up would bring back the wrong bytes.
PageRules CEntryDialog::EditedRules() const {
    return {StoredTextAfterEdit(m_watchOnlyBox->text(), m_storedRules.watchOnly),
            StoredTextAfterEdit(m_leaveOutBox->text(), m_storedRules.leaveOut),
            StoredTextAfterEdit(m_ignoreLinesBox->text(), m_storedRules.ignoreLines),
            m_browserBox->isChecked()};
}

std::string CEntryDialog::CheckEditedRules() {
    const std::string problem = CheckPageRules(EditedRules(), RuleNaming::Labels);
    // Also called with an empty problem, which clears the message of an earlier check.
    ShowRuleMessage(problem);
    return problem;
}

// QDialog's accept() and reject() both end here, so a refusal holds for cancelling as well. The
// tests run in a needed order: m_engine guards the null boxes, and the check comes last because it
// writes its reason into the dialog. Returning without calling the base keeps the editor open.
void CEntryDialog::done(int result) {
    // Rules left as they came (a hand-edited file's, say) go back as they
    // were; edited ones are kept only once they can be used.
    if (m_engine != nullptr && isVisible() && EditedRules() != m_storedRules &&
        !CheckEditedRules().empty()) {
        return;
    }
    CTemplateDialog::done(result);
}

void CEntryDialog::ShowRuleMessage(const std::string& message) {
    // Two lines fit under the boxes; the whole text is in the tooltip.
    const QString text = QString::fromStdString(message);
    m_ruleMessage->setText(text);
    m_ruleMessage->setToolTip(text);
}

void CEntryDialog::OnTest() {
    // The check has already shown its reason, so nothing is fetched and nothing more is said.
    if (!CheckEditedRules().empty()) {
        return;
    }
    // The test uses the address and rules as they stand in the boxes, edits included, without
    // writing them to the row.
    const std::string address = StoredTextAfterEdit(m_addressBox->text(), m_storedAddress);
    std::string text;
    std::string reason;
    RuleMatches matches;
    // The fetch holds up the UI thread until it returns. Override cursors stack, so each one set
    // needs its own restore, here before either branch can return.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool fetched = m_engine->PreviewPageText(address, EditedRules(), text, reason, &matches);
    QApplication::restoreOverrideCursor();
    const std::string counts = DescribeMatches(matches, RuleNaming::Labels);
    if (!fetched) {
        ShowRuleMessage(reason);
        return;
    }
    // Stays under the boxes after the preview closes, in place of any earlier message.
    ShowRuleMessage(counts);
    ShowPreview(this, text, counts);
}

// Writes back without asking whether anything was edited: an untouched box yields its stored
// bytes, so the row keeps them. This must run while the boxes still exist.
void CEntryDialog::DestroyWindow() {
    m_owner->SetRowText(m_row, kAddressColumn,
                        StoredTextAfterEdit(m_addressBox->text(), m_storedAddress).c_str());
    m_owner->SetRowText(m_row, kNameColumn,
                        StoredTextAfterEdit(m_nameBox->text(), m_storedName).c_str());
    // Without the rule boxes there is nothing to read, and the entry's rules are left alone.
    if (m_engine != nullptr) {
        m_engine->SetEntryRules(m_row, EditedRules());
    }
}
