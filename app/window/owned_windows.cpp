// SPDX-License-Identifier: MIT
#include "app/window/owned_windows.h"

#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <utility>

std::vector<QWidget*> OpenOwnedDialogs(const QWidget* owner) {
    std::vector<std::pair<int, QWidget*>> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == owner || !top->isVisible() || top->windowModality() == Qt::NonModal) {
            continue;
        }
        int depth = 0;
        const QWidget* up = top->parentWidget();
        while (up != nullptr && up != owner) {
            up = up->parentWidget();
            ++depth;
        }
        if (up == owner) {
            open.emplace_back(depth, top);
        }
    }
    std::stable_sort(open.begin(), open.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QWidget*> dialogs;
    dialogs.reserve(open.size());
    for (const auto& entry : open) {
        dialogs.push_back(entry.second);
    }
    return dialogs;
}

std::vector<QPointer<QWidget>> HideOwnedDialogs(const QWidget* owner) {
    std::vector<QPointer<QWidget>> hidden;
    for (QWidget* dialog : OpenOwnedDialogs(owner)) {
        // The native window goes, the widget stays "shown": QDialog's own
        // hide would end the modal loop the dialog is run in.
        if (QWindow* handle = dialog->windowHandle()) {
            handle->hide();
            hidden.emplace_back(dialog);
        }
    }
    return hidden;
}

void ShowOwnedDialogs(const std::vector<QPointer<QWidget>>& dialogs) {
    for (const QPointer<QWidget>& dialog : dialogs) {
        // One that ended while off the screen was hidden the widget's way.
        if (dialog == nullptr || dialog->isHidden()) {
            continue;
        }
        if (QWindow* handle = dialog->windowHandle()) {
            handle->show();
        }
        dialog->raise();
    }
}
