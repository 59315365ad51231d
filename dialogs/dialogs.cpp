#include "dialogs/dialogs.h"

#include <QMessageBox>

#include "dialogs/entry_dialog.h"
#include "dialogs/settings_dialog.h"

void RunSettingsDialog(CWatchEngine& engine, QWidget* owner) {
    CSettingsDialog dialog(&engine, owner);
    dialog.exec();
}

void RunEntryDialog(IWatchWindow& window, int row, QWidget* owner) {
    CEntryDialog dialog(&window, row, owner);
    dialog.exec();
}

void RunAboutDialog(CWatchEngine&, QWidget* owner) {
    QMessageBox::information(owner, "Tolvane", "The About box is not built yet.");
}
