#include "dialogs/entry_dialog.h"

#include <QLineEdit>
#include <algorithm>
#include <cstring>

#include "engine/watch_table.h"
#include "engine/watch_window.h"

namespace {
// Copies text into buffer (size bytes, terminated), cutting it at a
// character boundary so no UTF-8 sequence is left half.
void CopyCut(const QString& text, char* buffer, int size) {
    const QByteArray bytes = text.toUtf8();
    qsizetype n = std::min<qsizetype>(bytes.size(), size - 1);
    if (n < bytes.size()) {
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(n));
    buffer[n] = '\0';
}
}  // namespace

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
    CopyCut(m_addressBox->text(), m_textBuffer, sizeof m_textBuffer);
    m_owner->SetRowText(m_row, kAddressColumn, m_textBuffer);
    CopyCut(m_nameBox->text(), m_textBuffer, sizeof m_textBuffer);
    m_owner->SetRowText(m_row, kNameColumn, m_textBuffer);
}
