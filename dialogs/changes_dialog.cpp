// SPDX-License-Identifier: MIT
#include "dialogs/changes_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/changes_text.h"
#include "dialogs/control_id.h"
#include "engine/watch_engine.h"

namespace {

// Shows what changed between two kept texts of one entry. The constructor builds the controls,
// fills both lists from the engine and, with two or more versions, runs Compare, which then runs
// again at each change of selection, reading both texts anew and replacing the shown document. The
// open and mark buttons only end the dialog with a result code; nothing here opens the page or
// marks the entry.
template <typename Control>
Control* Numbered(Control* control, int id) {
    SetControlId(control, id);
    return control;
}

}  // namespace

QString CChangesDialog::ShownTime(std::time_t when) {
    return QDateTime::fromSecsSinceEpoch(when).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

CChangesDialog::CChangesDialog(CWatchEngine& engine, int row, const QString& name, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_row(row) {
    setWindowTitle(name.isEmpty() ? QStringLiteral("Changes")
                                  : QStringLiteral("Changes of %1").arg(name));
    // Modal to the main window only, as every dialog of the program.
    setWindowModality(Qt::WindowModal);

    m_header = Numbered(new QLabel(this), kHeaderText);
    // Plain text keeps the header from being read as markup.
    m_header->setTextFormat(Qt::PlainText);
    m_from = Numbered(new QComboBox(this), kFromList);
    m_to = Numbered(new QComboBox(this), kToList);
    auto* fromLabel = new QLabel(QStringLiteral("&From:"), this);
    fromLabel->setBuddy(m_from);
    auto* toLabel = new QLabel(QStringLiteral("&To:"), this);
    toLabel->setBuddy(m_to);

    m_text = Numbered(new QPlainTextEdit(this), kChangesText);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_text->setTabChangesFocus(true);
    // Long lines wrap (a minified page is one line), at a blank where there
    // is one.
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* open = Numbered(new QPushButton(QStringLiteral("Open page"), this), kOpenButton);
    auto* mark = Numbered(new QPushButton(QStringLiteral("Mark URL checked"), this), kMarkButton);
    auto* close = Numbered(new QPushButton(QStringLiteral("Close"), this), kCloseButton);
    for (QPushButton* button : {open, mark}) {
        // A push button in a dialog is auto-default unless told otherwise, and Enter would press
        // it while it has the focus. With this off, Enter goes to Close.
        button->setAutoDefault(false);
    }
    close->setDefault(true);
    connect(open, &QPushButton::clicked, this, [this] { done(kOpenPage); });
    connect(mark, &QPushButton::clicked, this, [this] { done(kMarkChecked); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* versions = new QGridLayout;
    versions->addWidget(fromLabel, 0, 0);
    versions->addWidget(m_from, 0, 1);
    versions->addWidget(toLabel, 0, 2);
    versions->addWidget(m_to, 0, 3);
    versions->setColumnStretch(1, 1);
    versions->setColumnStretch(3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(open);
    buttons->addWidget(mark);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(versions);
    layout->addWidget(m_header);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    setTabOrder(m_from, m_to);
    setTabOrder(m_to, m_text);
    setTabOrder(m_text, open);
    setTabOrder(open, mark);
    setTabOrder(mark, close);
    resize(720, 480);

    // The versions come oldest first; the loop below walks them backwards, so index 0 of each list
    // is the newest.
    m_versions = m_engine.KeptVersions(m_row);
    // The newest first in both lists.
    for (auto it = m_versions.rbegin(); it != m_versions.rend(); ++it) {
        QString label = ShownTime(it->when);
        if (it == m_versions.rbegin()) {
            label += QStringLiteral(" (newest)");
        }
        // Each item carries the version's number, which Compare hands to the engine. The label
        // could not serve for that, as two versions may share a second.
        m_from->addItem(label, QVariant::fromValue(it->number));
        m_to->addItem(label, QVariant::fromValue(it->number));
    }
    // Returning before the connects below means Compare never runs without two versions to read.
    if (m_versions.size() < 2) {
        m_from->setEnabled(false);
        m_to->setEnabled(false);
        ShowNothing(m_versions.empty() ? QStringLiteral("No text of this page is kept.")
                                       : QStringLiteral("Only one text of this page is kept."));
        m_text->setFocus();
        return;
    }
    // Index 1 is the second newest and 0 the newest, so the first view is the latest change. Both
    // are set before the signals are connected; otherwise moving the From list off index 0 would
    // already run Compare, and the call below would repeat it.
    m_from->setCurrentIndex(1);
    m_to->setCurrentIndex(0);
    connect(m_from, &QComboBox::currentIndexChanged, this, &CChangesDialog::Compare);
    connect(m_to, &QComboBox::currentIndexChanged, this, &CChangesDialog::Compare);
    Compare();
    m_text->setFocus();
}

// Serves both too few versions and a failed read. It replaces the content of whichever document
// the editor holds, so an earlier comparison disappears.
void CChangesDialog::ShowNothing(const QString& why) {
    m_header->setText(QStringLiteral("There is nothing to show."));
    m_text->setPlainText(why);
}

// The two versions are taken as chosen, without ordering them: with the newer one in From the diff
// runs backwards, and its added lines are those the newer text lacks.
void CChangesDialog::Compare() {
    const auto fromNumber = m_from->currentData().value<std::uint64_t>();
    const auto toNumber = m_to->currentData().value<std::uint64_t>();
    std::string oldText;
    std::string newText;
    if (!m_engine.ReadKeptVersion(m_row, fromNumber, oldText) ||
        !m_engine.ReadKeptVersion(m_row, toNumber, newText)) {
        // The lists stay enabled here, so another pair can still be chosen.
        ShowNothing(QStringLiteral("A kept text of this page cannot be read."));
        return;
    }
    const LineDiff diff = DiffLines(oldText, newText);
    // currentText returns a copy, so the mark is cut from the header only and the list keeps it.
    const QString from = m_from->currentText().remove(QStringLiteral(" (newest)"));
    const QString to = m_to->currentText().remove(QStringLiteral(" (newest)"));
    // The two-string arg fills %1 and %2, then the counts take %3 and %4: three added lines and
    // one removed end the header in "+3 −1 lines".
    m_header->setText(QStringLiteral("%1 \u2192 %2: +%3 \u2212%4 lines")
                          .arg(from, to)
                          .arg(diff.added)
                          .arg(diff.removed));
    // Filled before any layout sees it, then laid out once as a plain
    // text's lines, only as far as they are shown.
    auto* document = new QTextDocument(this);
    FillChangesDocument(*document, diff, m_text->palette());
    // QPlainTextEdit accepts only a document with this kind of layout, so it must be in place
    // before setDocument.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // The editor deletes its own first document; one of ours goes here.
    const QPointer<QTextDocument> previous = m_text->document();
    // If the editor deletes the old document itself, the QPointer turns null and the delete below
    // is skipped. Documents made here have the dialog as parent and would otherwise pile up until
    // it is destroyed, one for each comparison.
    m_text->setDocument(document);
    if (previous != nullptr && previous->parent() == this) {
        delete previous;
    }
    m_text->moveCursor(QTextCursor::Start);
}
