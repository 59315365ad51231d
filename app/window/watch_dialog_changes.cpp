// SPDX-License-Identifier: MIT
// What the main window tells of a change: the changes view from the
// context menu, a changed row's tooltip, and the notification's quote.
#include "app/window/command_ids.h"
#include "app/window/desktop_notifier.h"
#include "app/window/watch_dialog.h"
#include "app/window/watch_list.h"
#include "dialogs/changes_dialog.h"
#include "dialogs/dialogs.h"
#include "dialogs/stored_text.h"
#include "engine/address_text.h"

// Shows a row's change in three places: a changes view, a tooltip and a desktop notification. The
// view only returns a choice; opening the page or marking it checked happens here, through the
// window's ordinary handlers. Tooltip and view both work from the engine's data by row index.
void CWatchDialog::ShowChanges(int row) {
    std::string name = GetRowText(row, kNameColumn);
    if (name.empty()) {
        name = HidePassword(GetRowText(row, kAddressColumn));
    }
    switch (RunChangesDialog(m_engine, row, ShownText(name), this)) {
        case CChangesDialog::kOpenPage:
            OnItemActivate(row);
            break;
        // OnCommand takes no row and acts on the list's selection, which is where its own call to
        // ShowChanges got this row.
        case CChangesDialog::kMarkChecked:
            OnCommand(ID_MARK_URL_CHECKED);
            break;
        default:
            break;
    }
}

QString CWatchDialog::RowToolTip(int row) {
    QString text = m_list->RowFailure(row);
    TextChange change;
    if ((GetRowState(row) & kChangedState) != 0 && m_engine.DescribeChange(row, change)) {
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        // Follows any failure text on a new line; 3 added and 1 removed begin "+3 −1 lines since".
        text += QStringLiteral("+%1 \u2212%2 lines since %3")
                    .arg(change.added)
                    .arg(change.removed)
                    .arg(CChangesDialog::ShownTime(change.older.when));
    }
    return text;
}

void CWatchDialog::NotifyChangedEntries(const std::vector<ChangedEntryNote>& entries) {
    // Made and connected once, so a click runs the handler once however many notes were shown; the
    // window owns it as parent.
    if (m_notifier == nullptr) {
        m_notifier = new CDesktopNotifier(this);
        connect(m_notifier, &CDesktopNotifier::Clicked, this, &CWatchDialog::OnNotificationClicked);
    }
    m_notifier->Show(QStringLiteral("Tolvane"), ChangedEntriesText(entries), Tray());
}
