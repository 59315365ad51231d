// SPDX-License-Identifier: MIT
// The main window's title: "Tolvane" and the version, then, when the
// settings come from another folder than the desktop launcher's, that
// folder, so that two windows on two folders can be told apart.
#pragma once

#include <QString>
#include <string>

// The folder the window's settings file lives in: the one named at start,
// else the working directory; absolute, with links resolved.
QString WindowSettingsFolder();

// "Tolvane 0.820", or "Tolvane 0.820 — ~/watch/work" for a folder other
// than launcherFolder, the home folder written "~".
QString MainWindowTitle(const QString& version, const QString& folder,
                        const QString& launcherFolder, const QString& home);
// The same for this process: its settings folder and the launcher's.
QString MainWindowTitle();
