// SPDX-License-Identifier: MIT
#include "dialogs/dialogs.h"

#include "dialogs/about_dialog.h"
#include "dialogs/changes_dialog.h"
#include "dialogs/entry_dialog.h"
#include "dialogs/modal_runner.h"
#include "dialogs/settings_dialog.h"

// Each function builds its dialog on the stack and runs it through RunModal, so the dialog is gone
// when the function returns. Only the changes view hands a result back.
void RunSettingsDialog(CWatchEngine& engine, QWidget* owner) {
    CSettingsDialog dialog(&engine, owner);
    RunModal(dialog);
}

void RunEntryDialog(IWatchWindow& window, int row, QWidget* owner, CWatchEngine* engine) {
    CEntryDialog dialog(&window, row, owner, engine);
    RunModal(dialog);
}

void RunAboutDialog(CWatchEngine& engine, QWidget* owner) {
    CAboutDialog dialog(&engine, owner);
    RunModal(dialog);
}

int RunChangesDialog(CWatchEngine& engine, int row, const QString& name, QWidget* owner) {
    CChangesDialog dialog(engine, row, name, owner);
    const int result = RunModal(dialog);
    // Any other result, such as QDialog::Accepted (1), becomes 0, so the caller has three values
    // to handle.
    return result == CChangesDialog::kOpenPage || result == CChangesDialog::kMarkChecked ? result
                                                                                         : 0;
}
