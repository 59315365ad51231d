// SPDX-License-Identifier: MIT
#include "dialogs/period_combo_box.h"

#include <QAbstractItemView>
#include <QFocusEvent>

CPeriodComboBox::CPeriodComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    // Text typed into the field never becomes a new item.
    setInsertPolicy(QComboBox::NoInsert);
    // No completion in the field: Enter there ends the dialog, as in any
    // other field, instead of accepting a completed item.
    setCompleter(nullptr);
}

void CPeriodComboBox::hidePopup() {
    // QComboBox also calls this when it is hidden with its list closed.
    const bool wasOpen = view()->isVisible();
    QComboBox::hidePopup();
    if (wasOpen) {
        emit closedUp();
    }
}

void CPeriodComboBox::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason) {
        emit focusLeft();
    }
}
