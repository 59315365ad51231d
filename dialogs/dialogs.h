// SPDX-License-Identifier: MIT
// The dialogs of the main window (Settings, the entry editor, About) and
// its changes view, each run modally.
#pragma once

class CWatchEngine;
class IWatchWindow;
class QString;
class QWidget;

// The Settings dialog: period, sound switch, sound file, update switch.
void RunSettingsDialog(CWatchEngine& engine, QWidget* owner);
// The entry editor for one row of the list; with the engine's modern-web
// switch on it edits the entry's rules too.
void RunEntryDialog(IWatchWindow& window, int row, QWidget* owner, CWatchEngine* engine = nullptr);
// The About box with the version, the update checksum and the home-page link.
void RunAboutDialog(CWatchEngine& engine, QWidget* owner);
// The changes view of one row, shown as name; returns what the user chose
// (CChangesDialog::kOpenPage, kMarkChecked, or 0 when closed).
int RunChangesDialog(CWatchEngine& engine, int row, const QString& name, QWidget* owner);
