// SPDX-License-Identifier: MIT
// The application object: it starts the toolkit, runs the main window as a
// modal dialog, and the program ends when that dialog ends.
#pragma once

#include <QApplication>

class CWatchApp : public QApplication {
    Q_OBJECT

public:
    CWatchApp(int& argc, char** argv);

    // Runs the main window until it is closed. Always false: nothing runs
    // after it. With a raise socket, a later start on the same settings
    // folder brings the window to the front through it; a notice is shown
    // in a message box once the window is up.
    bool InitInstance(const char* raiseSocket = "", const char* notice = "");
};

// Says in a message box why the main window may not open.
void ShowStartRefusal(const char* reason);
