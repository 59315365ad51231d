#include "app/watch_app.h"

#include "app/watch_dialog.h"
#include "res/pictures.h"

CWatchApp::CWatchApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("tolvane"));
    setDesktopFileName(QStringLiteral("tolvane"));
    setWindowIcon(PictureIcon(kIconProgram));
    // The modal run of the main window is the only event loop, and the
    // window may be hidden behind its notification icon while a message box
    // closes: closing the last visible window must not end the program.
    setQuitOnLastWindowClosed(false);
}

bool CWatchApp::InitInstance() {
    CWatchDialog dialog;
    dialog.exec();
    return false;
}
