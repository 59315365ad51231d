// SPDX-License-Identifier: MIT
// The dialogs and message boxes a window has open: found, hidden and shown
// again with it, or closed before it closes.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

// The shown modal windows whose owner chain leads to owner, the outermost
// first and the innermost last.
std::vector<QWidget*> OpenOwnedDialogs(const QWidget* owner);

// Takes the open dialogs of owner off the screen without ending their
// modal runs (a hidden QDialog would end its exec()); returns them.
std::vector<QPointer<QWidget>> HideOwnedDialogs(const QWidget* owner);
// Puts dialogs hidden by HideOwnedDialogs back on the screen, the innermost
// last; those closed meanwhile are skipped.
void ShowOwnedDialogs(const std::vector<QPointer<QWidget>>& dialogs);
