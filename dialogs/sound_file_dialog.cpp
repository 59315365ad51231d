// SPDX-License-Identifier: MIT
#include "dialogs/sound_file_dialog.h"

#include <QFileDialog>

#include "dialogs/modal_runner.h"

// Runs a modal open dialog limited to one existing file and returns its path; any result other
// than Accepted gives an empty string.
QString AskSoundFile(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("Open"));
    dialog.setObjectName(QStringLiteral("soundFileDialog"));
    // Modal to the Settings dialog only: the notification icon stays usable.
    dialog.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Audio .wav (*.wav)"));
    dialog.selectFile(QStringLiteral("*.wav"));
    if (RunModal(dialog) != QDialog::Accepted) {
        return {};
    }
    const QStringList files = dialog.selectedFiles();
    // ExistingFile mode allows a single choice, so the first entry is the whole selection.
    return files.isEmpty() ? QString() : files.first();
}
