// SPDX-License-Identifier: MIT
// Every modal window of the program (dialogs and message boxes) runs
// through RunModal. A test sets an answerer that is handed each modal window
// as soon as the window's modal loop runs, so a test answers the windows it
// expects in order, without looking for them.
#pragma once

#include <functional>

class QDialog;

// dialog.exec(), with the answerer (if any) called first thing inside the
// modal loop.
int RunModal(QDialog& dialog);

// The answerer acts on the window as a person would (clicks, types, closes
// it); it runs on the UI thread inside the window's modal loop. Null runs
// every window as usual. Returns the answerer it replaces.
using ModalAnswerer = std::function<void(QDialog&)>;
ModalAnswerer SetModalAnswerer(ModalAnswerer answerer);
