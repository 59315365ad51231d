// SPDX-License-Identifier: MIT
// The file-open dialog of the Settings dialog's Browse button.
#pragma once

#include <QString>

class QWidget;

// Asks for a WAV file: no default extension, the initial name "*.wav" and
// one filter, "Audio .wav" on "*.wav". Returns the chosen file's full path,
// or an empty text when the user cancelled.
QString AskSoundFile(QWidget* parent);
