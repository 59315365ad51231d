// SPDX-License-Identifier: MIT
// Every control keeps its numeric id as the Qt property "ctrlId", so code
// and tests reach a control by number, as the layouts name them.
#pragma once

#include <QWidget>

inline constexpr const char kControlIdProperty[] = "ctrlId";

inline void SetControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
}

// The id of control, or 0 when it has none.
inline int ControlId(const QObject* control) {
    return control->property(kControlIdProperty).toInt();
}

// The child of parent (at any depth) with the given id, or null.
template <typename Control = QWidget>
Control* FindControl(const QObject* parent, int id) {
    for (Control* child : parent->findChildren<Control*>()) {
        if (ControlId(child) == id) {
            return child;
        }
    }
    return nullptr;
}
