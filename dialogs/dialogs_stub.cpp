// Placeholders until the dialogs are built.
#include <QMessageBox>

#include "dialogs/dialogs.h"

namespace {
// Stands in for the three dialog functions with an information box, ignoring engine, window and
// row; linking it beside dialogs.cpp would define those functions twice.
void Placeholder(QWidget* owner, const char* what) {
    QMessageBox::information(owner, "Tolvane", QString("%1 is not built yet.").arg(what));
}
}  // namespace

void RunSettingsDialog(CWatchEngine&, QWidget* owner) {
    Placeholder(owner, "The Settings dialog");
}

void RunEntryDialog(IWatchWindow&, int, QWidget* owner) {
    Placeholder(owner, "The entry editor");
}

void RunAboutDialog(CWatchEngine&, QWidget* owner) {
    Placeholder(owner, "The About box");
}
