// SPDX-License-Identifier: MIT
#include "dialogs/entry_dialog.h"

#include <QLineEdit>

#include "dialogs/stored_text.h"
#include "engine/watch_table.h"
#include "engine/watch_window.h"

// Loads one row's address and name into two fields and writes both back in DestroyWindow, with no
// cancel path. The stored bytes are kept next to the shown text, so StoredTextAfterEdit can
// compare the two on closing. The owner window must therefore outlive the editor's closing.
CEntryDialog::CEntryDialog(IWatchWindow* owner, int row, QWidget* parent)
    : CTemplateDialog(parent, QStringLiteral("URL watching changes"), 361, 38),
      m_owner(owner),
      m_row(row) {
    // Layout 135, in tab order.
    m_nameBox = AddControl<QLineEdit>(kNameBox, 2, 1, 103, 14);
    m_addressBox = AddControl<QLineEdit>(kAddressBox, 2, 18, 356, 14);
    OnInitDialog();
}

bool CEntryDialog::OnInitDialog() {
    m_storedAddress = m_owner->GetRowText(m_row, kAddressColumn);
    m_addressBox->setText(ShownText(m_storedAddress));
    m_storedName = m_owner->GetRowText(m_row, kNameColumn);
    m_nameBox->setText(ShownText(m_storedName));
    m_nameBox->setFocus();
    return true;
}

void CEntryDialog::DestroyWindow() {
    // The temporary string lives until SetRowText returns, so its c_str() is valid for the call.
    m_owner->SetRowText(m_row, kAddressColumn,
                        StoredTextAfterEdit(m_addressBox->text(), m_storedAddress).c_str());
    m_owner->SetRowText(m_row, kNameColumn,
                        StoredTextAfterEdit(m_nameBox->text(), m_storedName).c_str());
}
