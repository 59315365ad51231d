// The application object: it starts the toolkit, runs the main window as a
// modal dialog, and the program ends when that dialog ends.
#pragma once

#include <QApplication>

class CWatchApp : public QApplication {
    Q_OBJECT

public:
    CWatchApp(int& argc, char** argv);

    // Runs the main window until it is closed. Always false: nothing runs
    // after it.
    bool InitInstance();
};
