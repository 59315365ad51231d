// SPDX-License-Identifier: MIT
#include "dialogs/entry_dialog.h"

#include <QLineEdit>

#include "dialogs/text_cut.h"
#include "engine/watch_table.h"
#include "engine/watch_window.h"

CEntryDialog::CEntryDialog(IWatchWindow* owner, int row, QWidget* parent)
    : CTemplateDialog(parent, QStringLiteral("URL watching changes"), 361, 38),
      m_owner(owner),
      m_textBuffer{},
      m_row(row) {
    // Layout 135, in tab order.
    m_nameBox = AddControl<QLineEdit>(kNameBox, 2, 1, 103, 14);
    m_addressBox = AddControl<QLineEdit>(kAddressBox, 2, 18, 356, 14);
    OnInitDialog();
}

bool CEntryDialog::OnInitDialog() {
    // The buffer is emptied before each read: a row that does not exist
    // leaves it as it was.
    m_textBuffer[0] = '\0';
    m_owner->GetRowText(m_row, kAddressColumn, m_textBuffer, sizeof m_textBuffer);
    m_addressBox->setText(QString::fromUtf8(m_textBuffer));
    m_textBuffer[0] = '\0';
    m_owner->GetRowText(m_row, kNameColumn, m_textBuffer, sizeof m_textBuffer);
    m_nameBox->setText(QString::fromUtf8(m_textBuffer));
    m_nameBox->setFocus();
    return true;
}

void CEntryDialog::DestroyWindow() {
    CopyUtf8Prefix(m_addressBox->text(), m_textBuffer, sizeof m_textBuffer);
    m_owner->SetRowText(m_row, kAddressColumn, m_textBuffer);
    CopyUtf8Prefix(m_nameBox->text(), m_textBuffer, sizeof m_textBuffer);
    m_owner->SetRowText(m_row, kNameColumn, m_textBuffer);
}
