// SPDX-License-Identifier: MIT
#include "dialogs/modal_runner.h"

#include <QDialog>
#include <QPointer>
#include <utility>

namespace {
ModalAnswerer& Answerer() {
    static ModalAnswerer answerer;  // UI thread only
    return answerer;
}
}  // namespace

int RunModal(QDialog& dialog) {
    if (Answerer()) {
        // Queued before exec() starts its loop: the loop's first events
        // show the window, then this call answers it.
        QMetaObject::invokeMethod(
            &dialog,
            [window = QPointer<QDialog>(&dialog)] {
                if (window != nullptr && window->isVisible() && Answerer()) {
                    const ModalAnswerer answerer = Answerer();
                    answerer(*window);
                }
            },
            Qt::QueuedConnection);
    }
    return dialog.exec();
}

ModalAnswerer SetModalAnswerer(ModalAnswerer answerer) {
    return std::exchange(Answerer(), std::move(answerer));
}
