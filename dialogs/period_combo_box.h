// SPDX-License-Identifier: MIT
// The period list: an editable combo box that tells when its drop-down list
// has closed, however it closed (an item picked, Esc, a click elsewhere).
#pragma once

#include <QComboBox>

class CPeriodComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit CPeriodComboBox(QWidget* parent = nullptr);

    void hidePopup() override;

signals:
    // The focus has gone to another control or window (not to the box's
    // own drop-down list).
    void focusLeft();

    // The list was open and has closed. An item picked with the mouse or
    // Enter becomes current only after this, so connect it queued.
    void closedUp();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};
