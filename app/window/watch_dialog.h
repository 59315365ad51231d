// SPDX-License-Identifier: MIT
// The main window: the add bar (add button, name box, URL box, window menu
// button), the watch list and the status line, run as a modal dialog. It is
// the engine's window: the engine reaches the rows, the status line, the
// period timer, the message boxes and the notification icon only through
// the IWatchWindow operations below. Commands reach the engine from the
// context menu, the window menu, the add button and row activation.
#pragma once

#include <QDialog>
#include <QSystemTrayIcon>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/watch_engine.h"
#include "engine/watch_window.h"

class CDesktopNotifier;
class CEndSignals;
class CTrayMenu;
class CWindowGeometry;
class CWatchList;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

class CWatchDialog : public QDialog, public IWatchWindow {
    Q_OBJECT

public:
    // With endSignals, each end signal from the start of the window's
    // initialisation on ends it (EndAsClosed), a box of its start included.
    explicit CWatchDialog(QWidget* parent = nullptr, CEndSignals* endSignals = nullptr);
    ~CWatchDialog() override;

    // The modal run of the window. Unlike QDialog's own, hiding the window
    // behind its notification icon does not end it; only the close does.
    int exec() override;

    // --- IWatchWindow ---
    int RowCount() override;
    void InsertRow(int row) override;
    void DeleteRow(int row) override;
    void SetRowText(int row, int column, const char* text) override;
    std::string GetRowText(int row, int column) override;
    unsigned GetRowState(int row) override;
    void SetRowState(int row, unsigned state) override;
    void KillPeriodTimer() override;
    void SetPeriodTimer(unsigned milliseconds) override;
    void SetStatusText(const char* text) override;
    bool IsWindowVisible() override;
    void ShowMessage(const char* text, const char* caption, MessageIcon icon,
                     bool onTop = false) override;
    void EnableListCommands(bool enable) override;
    void TrayModifyIcon(int iconId, int iconResource, const char* tip) override;
    bool PromptCredentials(const std::string& host, const std::string& realm, std::string& user,
                           std::string& password) override;
    bool PromptUpdateCheckCredentials(const std::string& host, const std::string& realm,
                                      std::string& user, std::string& password) override;
    void RingBell() override;
    CHandOverQueue& HandOverQueue() override { return m_handOver; }
    // Saves about a second after the changes have settled.
    void SettingsChanged() override;
    void SetRowBusy(int row, bool busy) override;
    void EntryFetched(int row, const FetchReport& report) override;
    void NotifyChanges(const std::vector<std::string>& names) override;
    void NotifyChangedEntries(const std::vector<ChangedEntryNote>& entries) override;

    // --- Commands ---
    // The command dispatch: the six list commands, plain Esc (32783) and
    // plain Enter (32784). Every command is consumed; those without an
    // action do nothing.
    void OnCommand(int commandId);
    // Window menu commands, compared after id AND 0xFFF0: About (16),
    // Settings (32), Minimize and Close.
    void OnSysCommand(int commandId);
    // Opens the context menu at a screen position when a row is selected.
    void OnContextMenu(const QPoint& globalPos);
    // Opens the window menu (also Alt+Space and the add bar's menu button).
    void OpenWindowMenu(const QPoint& globalPos);
    // A mouse message on the notification icon.
    void OnTrayCallback(int iconId, int mouseMessage);
    // Ends the window as its close does (the pass cut short, the settings
    // saved, the modal run ended), with any dialog or message box it has
    // open (shown or hidden with it) rejected first, as Quit in the tray
    // menu does: a signal or the desktop session's end. During the window's
    // initialisation (a box of its start is up), the open boxes are answered
    // as Esc would answer them, later ones are not shown, and the close
    // comes once the initialisation is over. A modal run that begins after
    // the close has finished returns at once.
    void EndAsClosed();

    // The tooltip of row: why its last fetch failed, and for a changed row
    // "+N −M lines since <time>" where its texts are kept.
    QString RowToolTip(int row);
    // Brings the window to the front: back from the notification area or
    // from minimised, raised, and with any dialog it has open on top. On
    // Wayland it is activated with activationToken (another start's), or
    // without one asks for the user's attention. False, and nothing done,
    // when the window is closing.
    bool BringToFront(const QString& activationToken = {});

    // The window's size in the layout, for the dialog font: its first size
    // and its least.
    static QSize LayoutSize();

    CWatchEngine& Engine() { return m_engine; }
    CWatchList* List() const { return m_list; }
    QMenu* ContextMenu() const { return m_contextMenu; }
    QMenu* WindowMenu() const { return m_windowMenu; }
    // The notification icon's object, made on first use: making one asks
    // the desktop's session bus for a notification area, which costs
    // start-up time that a window never minimised need not pay.
    QSystemTrayIcon& Tray();
    // The notification icon's context menu (made with the icon).
    CTrayMenu& TrayMenu();
    QTimer& PeriodTimer() { return m_periodTimer; }
    // Runs from a change until the save after it.
    QTimer& AutosaveTimer() { return m_autosaveTimer; }
    // The window's size and place between starts (made at initialisation).
    CWindowGeometry& Geometry() { return *m_geometry; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void OnInitDialog();
    void CreateControls();
    void CreateWindowMenu();
    void CreateContextMenu();
    void OnAddEntry();
    // The tray menu's commands: a pass as the period timer starts one, and
    // the close of the window with the dialogs it has open closed first.
    void CreateTrayMenu();
    void CheckNowFromTray();
    void QuitFromTray();
    void QuitAfterOpenWindows(int round);
    // Places the controls for the window's present size: what the window
    // has beyond the layout's size goes to the URL box and the list.
    void LayOutControls();
    // Places a box of this window over it while the window is not shown yet.
    void CentreOnWindow(QWidget& box);
    void OnItemActivate(int row);
    // The changes view of row, then what the user chose in it.
    void ShowChanges(int row);
    void OnSize();
    void HideBehindTrayIcon();
    // The window menu's and the tray menu's Minimize. On Wayland, where a
    // client never learns that it is minimised, the window goes behind its
    // icon at once; without a notification area it is minimised.
    void Minimize();
    // Hides the window (and its dialogs) behind its icon now, whatever its
    // state; false, and nothing done, without a notification area.
    bool HideBehindTrayIconNow();
    void HideWithDialogs();
    // On Wayland: a minimise request that did not come through Minimize()
    // (the title bar Qt draws) hides the window behind its icon too, and a
    // tray host that goes away is noticed while the window hides.
    void WatchWaylandWindow();
    // On Wayland: activates the window with another start's token (waiting
    // for the window to be exposed, and for no worker to run), or asks for
    // attention without one.
    void ActivateOnWayland(const QString& activationToken, bool justShown);
    void ActivateWhenNoWorkerRuns(const QString& activationToken, int triesLeft);
    // Shows the window again, with the dialogs it had open on top of it.
    void RestoreFromTray();
    void RaiseOpenDialogs();
    // While hidden: brings the window back if the notification area goes.
    void WatchNotifyArea();
    // The notification area came or went: while the window hides behind its
    // icon, the area is watched until it is back or the window is.
    Q_SLOT void OnNotifyAreaChanged();

    // A click on a desktop notification: back from the notification area,
    // as a click on the icon brings it.
    void OnNotificationClicked();
    // The close: the timer stopped, the worker cut short, FinishClose once
    // none runs. Every way of ending the window comes here.
    void BeginClose();
    // The end of the modal run, once no worker runs any more.
    void FinishClose();
    // The saves before the close: soon after every change, and when the
    // desktop session asks its programs to save.
    void ConnectSaving();
    void Autosave();
    // Runs the calls that workers have handed over (UI thread).
    Q_INVOKABLE void RunPendingCalls() { m_handOver.RunPending(); }
    // SaveSettings, once for the life of the window; a failed write is
    // offered again until it succeeds or the user lets the data go.
    void SaveSettingsOnce();
    // The workers' calls. A queued Qt event only wakes the UI thread to run
    // them: all synchronisation between the threads is in code that
    // ThreadSanitizer sees, none of it inside the uninstrumented Qt library.
    // The queue closes when it goes and the engine ends its worker when it
    // goes, so neither depends on where the other is declared.
    // The wake names the method rather than handing Qt a functor: the event
    // then carries nothing made on the worker's thread.
    CHandOverQueue m_handOver{
        [this] { QMetaObject::invokeMethod(this, "RunPendingCalls", Qt::QueuedConnection); }};
    CWatchEngine m_engine;
    CWatchList* m_list = nullptr;
    QLineEdit* m_urlBox = nullptr;
    QLineEdit* m_nameBox = nullptr;
    QPushButton* m_addButton = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_statusLine = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    CTrayMenu* m_trayMenu = nullptr;  // made with the icon
    std::unique_ptr<CWindowGeometry> m_geometry;
    std::vector<QPointer<QWidget>> m_hiddenDialogs;  // hidden with the window
    CDesktopNotifier* m_notifier = nullptr;          // made on first use
    QObject* m_trayHostWatch = nullptr;              // on Wayland: the tray host on the bus
    QTimer m_periodTimer;
    QTimer m_trayWatch;               // runs while the window hides behind its icon
    int m_notifyAreaMissing = 0;      // checks in a row that found no notification area
    unsigned m_periodOverrideMs = 0;  // TOLVANE_PERIOD_MS, 0 when unset
    int m_editRow = -1;               // row handed to the entry editor
    QPoint m_restorePosition;         // where the window was when hidden
    bool m_hidePending = false;       // minimised, to be hidden behind the icon
    CEndSignals* m_endSignals = nullptr;
    bool m_started = false;       // the initialisation is over
    bool m_endRequested = false;  // ended during the initialisation
    bool m_closing = false;       // a close waits for the worker
    bool m_closed = false;        // the close has finished
    bool m_settingsSaved = false;
    QTimer m_autosaveTimer;         // runs from a change until the save after it
    QElapsedTimer m_unsavedSince;   // since the first change the last save did not see
    int m_autosaveDelayMs = 1000;   // how long changes settle before the save
    bool m_autosaveArmed = false;   // the settings are loaded; changes count from now
    bool m_autosaveFailed = false;  // said once on stderr until a save succeeds
};
