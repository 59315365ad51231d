// SPDX-License-Identifier: MIT
#include "dialogs/template_dialog.h"

#include <QKeyEvent>

CTemplateDialog::CTemplateDialog(QWidget* parent, const QString& caption, int widthDu, int heightDu)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_units(DialogFont()) {
    setFont(DialogFont());
    setWindowTitle(caption);
    setFixedSize(m_units.Size(widthDu, heightDu));
    // Modal to the window that opened it, not to the whole program: the
    // notification icon, a window of its own, must still take a click that
    // brings a hidden main window back.
    setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
}

void CTemplateDialog::done(int result) {
    // Only a dialog that is showing closes; a second call on the way out
    // must not store the controls again.
    if (isVisible()) {
        DestroyWindow();
    }
    QDialog::done(result);
}

void CTemplateDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
