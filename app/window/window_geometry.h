// SPDX-License-Identifier: MIT
// The main window's size and place between starts, kept in a state file of
// the desktop's ($XDG_STATE_HOME/tolvane/window-state.ini, by default
// ~/.local/state/tolvane/window-state.ini), one group per settings folder,
// so that Tolvane.ini holds only what the engine writes. The same file
// lists the windows open now with their places, so that a window on
// another folder does not open exactly over one already there.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>

class QWidget;

class CWindowGeometry {
public:
    // folder: the settings folder, as WindowSettingsFolder() gives it.
    explicit CWindowGeometry(QString folder);
    // Takes the window off the list of open windows.
    ~CWindowGeometry();
    CWindowGeometry(const CWindowGeometry&) = delete;
    CWindowGeometry& operator=(const CWindowGeometry&) = delete;

    // Before the window is first shown: its least size is layoutSize (or
    // the screen's, where that is smaller), its size and place those kept
    // for the folder, else layoutSize where the window manager puts it; a
    // window that would stand where another open one stands moves down and
    // right of it. The window is kept on the screen, and once shown (when
    // its frame is known) it is made to fit again.
    void Restore(QWidget& window, const QSize& layoutSize);
    // Keeps the window's size and place for the folder's next start.
    void Save(const QWidget& window);
    // The window moved or changed size: its entry among the open windows
    // follows, a moment later.
    void NoteMoved(const QWidget& window);

    // Shrinks and moves the window so that it lies, frame included, within
    // the available area of its screen.
    static void FitOnScreen(QWidget& window, const QSize& layoutSize);
    // The state file; empty when no home folder is known (nothing is kept).
    static QString StateFilePath();

private:
    void WriteOpenEntry(const QRect& frame);

    QString m_folder;
    QString m_group;  // the folder's group in the state file
    QTimer m_noteTimer;
    QRect m_pendingFrame;
};
