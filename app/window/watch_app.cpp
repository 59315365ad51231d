// SPDX-License-Identifier: MIT
#include "app/window/watch_app.h"

#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/window/end_signals.h"
#include "app/window/raise_server.h"
#include "app/window/watch_dialog.h"
#include "dialogs/modal_runner.h"
#include "res/pictures.h"

CWatchApp::CWatchApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tolvane"));
    setDesktopFileName(QStringLiteral("invalid.tolvane.Tolvane"));
    setWindowIcon(PictureIcon(kIconProgram));
    // The modal run of the main window is the only event loop, and the
    // window may be hidden behind its notification icon while a message box
    // closes: closing the last visible window must not end the program.
    setQuitOnLastWindowClosed(false);
}

bool CWatchApp::InitInstance(const char* raiseSocket, const char* notice) {
    // Before the window: a signal during its start is handled once it runs.
    CEndSignals endSignals;
    CWatchDialog dialog(nullptr, &endSignals);
    CRaiseServer server(
        [&dialog](const QString& activationToken) { return dialog.BringToFront(activationToken); });
    if (raiseSocket != nullptr && raiseSocket[0] != '\0' &&
        !server.Listen(QString::fromLocal8Bit(raiseSocket))) {
        // The window still works; only a second start cannot reach it.
        std::fprintf(stderr, "tolvane: cannot listen on %s (%s)\n", raiseSocket,
                     server.ErrorText().toLocal8Bit().constData());
    }
    if (notice != nullptr && notice[0] != '\0') {
        const QString text = QString::fromUtf8(notice);
        QTimer::singleShot(0, &dialog, [&dialog, text] {
            QMessageBox box(QMessageBox::Information, QStringLiteral("Tolvane"), text,
                            QMessageBox::Ok, &dialog);
            RunModal(box);
        });
    }
    dialog.exec();
    return false;
}

void ShowStartRefusal(const char* reason) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tolvane"), QString::fromUtf8(reason),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    RunModal(box);
}
