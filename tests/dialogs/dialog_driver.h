// SPDX-License-Identifier: MIT
// Drives a dialog as a person would: shows it, and closes it by Esc, Enter
// or the title bar's close box.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <string>
#include <utility>

#include "dialogs/modal_runner.h"

enum class CloseBy { Escape, Enter, CloseBox };

inline std::string CloseName(CloseBy by) {
    switch (by) {
        case CloseBy::Escape:
            return "Escape";
        case CloseBy::Enter:
            return "Enter";
        case CloseBy::CloseBox:
            return "CloseBox";
    }
    return "?";
}

// Shows dialog without a modal loop and waits until it has the focus.
inline bool ShowAndActivate(QDialog& dialog) {
    dialog.show();
    dialog.activateWindow();
    return QTest::qWaitForWindowActive(&dialog, 5000);
}

// The key goes to the control that has the focus, as typing would.
inline void PressKey(QDialog& dialog, Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    QTest::keyClick(target != nullptr ? target : &dialog, key);
}

inline void CloseDialog(QDialog& dialog, CloseBy by) {
    switch (by) {
        case CloseBy::Escape:
            PressKey(dialog, Qt::Key_Escape);
            break;
        case CloseBy::Enter:
            PressKey(dialog, Qt::Key_Return);
            break;
        case CloseBy::CloseBox:
            dialog.close();
            break;
    }
}

// Answers every modal window the dialog under test opens while it lives;
// the one it replaces comes back afterwards.
class ScopedModalAnswerer {
public:
    explicit ScopedModalAnswerer(ModalAnswerer answerer)
        : m_previous(SetModalAnswerer(std::move(answerer))) {}
    ~ScopedModalAnswerer() { SetModalAnswerer(std::move(m_previous)); }
    ScopedModalAnswerer(const ScopedModalAnswerer&) = delete;
    ScopedModalAnswerer& operator=(const ScopedModalAnswerer&) = delete;

private:
    ModalAnswerer m_previous;
};
