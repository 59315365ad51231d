// SPDX-License-Identifier: MIT
// The main window's construction, its initialisation in the order the
// engine relies on, its end, and the engine's window operations.
#include "app/window/watch_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>
#include <cstdlib>

#include "app/window/command_ids.h"
#include "app/window/credentials_dialog.h"
#include "app/window/desktop_notifier.h"
#include "app/window/end_signals.h"
#include "app/window/tray_icon.h"
#include "app/window/tray_menu.h"
#include "app/window/watch_list.h"
#include "app/window/window_geometry.h"
#include "app/window/window_title.h"
#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/modal_runner.h"
#include "dialogs/stored_text.h"
#include "dialogs/text_cut.h"
#include "res/pictures.h"

namespace {

// TOLVANE_PERIOD_MS, when set to a positive number of milliseconds, replaces
// every check period: a testing and troubleshooting aid that lets passes come
// seconds apart instead of minutes. 0 when unset or not a number.
unsigned PeriodOverrideFromEnvironment() {
    const char* value = std::getenv("TOLVANE_PERIOD_MS");
    if (value == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const unsigned long ms = std::strtoul(value, &end, 10);
    return (end != value && *end == '\0' && ms > 0 && ms <= 24ul * 3600 * 1000)
               ? static_cast<unsigned>(ms)
               : 0;
}

// How often a window hidden behind its notification icon checks that the
// notification area is still there.
constexpr int kTrayWatchMs = 500;

QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Exclamation:
            return QMessageBox::Warning;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

CWatchDialog::CWatchDialog(QWidget* parent, CEndSignals* endSignals)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_engine(*this),
      m_periodOverrideMs(PeriodOverrideFromEnvironment()),
      m_endSignals(endSignals) {
    // Before the initialisation: its boxes run modal loops, in which a
    // signal must answer the box and end the window.
    if (m_endSignals != nullptr) {
        m_endSignals->OnSignal([this] { EndAsClosed(); });
    }
    connect(&m_periodTimer, &QTimer::timeout, this, [this] { m_engine.OnTimer(kPeriodTimerId); });
    m_trayWatch.setInterval(kTrayWatchMs);
    connect(&m_trayWatch, &QTimer::timeout, this, &CWatchDialog::WatchNotifyArea);
    // The X11 platform announces when the notification area's window comes
    // or goes, so a window hidden behind its icon needs no timer of its own
    // (it would wake the program twice a second for nothing).
    auto* platform = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    if (platform != nullptr &&
        platform->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
        connect(platform, SIGNAL(systemTrayWindowChanged(QScreen*)), this,
                SLOT(OnNotifyAreaChanged()));
    }
    SetNotifyAreaOverrideListener([this] { OnNotifyAreaChanged(); });
    ConnectSaving();
    OnInitDialog();
    WatchWaylandWindow();
    m_started = true;
    if (m_endRequested) {
        BeginClose();  // ended while a box of the start was up
    }
}

QSystemTrayIcon& CWatchDialog::Tray() {
    if (!m_trayIcon) {
        m_trayIcon = std::make_unique<QSystemTrayIcon>(this);
        connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    OnTrayCallback(kTrayIconId, TrayMouseMessage(reason));
                });
        // Queued: the icon reports a click on its balloon from inside its
        // own mouse handling, which goes on using the icon's window; the
        // window coming back removes the icon, and that window with it.
        connect(m_trayIcon.get(), &QSystemTrayIcon::messageClicked, this,
                &CWatchDialog::OnNotificationClicked, Qt::QueuedConnection);
        CreateTrayMenu();
    }
    return *m_trayIcon;
}

CWatchDialog::~CWatchDialog() {
    if (m_endSignals != nullptr) {
        m_endSignals->OnSignal({});
    }
    SetNotifyAreaOverrideListener({});
    m_geometry->Save(*this);
    // A window destroyed without being closed (the application told to quit)
    // still saves: a running worker is cut short first, as a close would.
    m_engine.EndWorker();
    SaveSettingsOnce();
}

int CWatchDialog::exec() {
    // A close that has finished before the run (or during the start) ends
    // it at once: its end was signalled already, and no later one comes.
    if (m_closed) {
        return result();
    }
    if (!m_closing) {
        setAttribute(Qt::WA_ShowModal, true);
        show();
    }
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    return loop.exec(QEventLoop::DialogExec);
}

void CWatchDialog::OnInitDialog() {
    CreateControls();
    CreateWindowMenu();
    setWindowIcon(PictureIcon(kIconProgram));
    setWindowTitle(MainWindowTitle());
    // Size and place before anything is shown, so that the boxes of the
    // start below can stand over the window.
    m_geometry = std::make_unique<CWindowGeometry>(WindowSettingsFolder());
    m_geometry->Restore(*this, LayoutSize());
    // The list's columns and state images exist with the list; the add
    // button shows its picture. The context menu exists before the period
    // timer first starts, since every tick greys its items.
    m_addButton->setIcon(PictureBitmap(kBitmapAdd));
    CreateContextMenu();
    m_engine.LoadSettings();
    m_autosaveArmed = true;
    m_engine.AnnounceUpdate();
    m_urlBox->setFocus();
}

void CWatchDialog::CreateControls() {
    setFont(DialogFont());
    // The layout's size is the window's first size and its least, unless
    // the screen is smaller (see CWindowGeometry); the controls are placed
    // at every size by LayOutControls.
    resize(LayoutSize());

    // The URL box gives the right end of the add bar to the window menu
    // button.
    m_urlBox = new QLineEdit(this);
    SetControlId(m_urlBox, IDC_URL_BOX);
    m_urlBox->setPlaceholderText(QStringLiteral("http://\u2026"));

    m_addButton = new QPushButton(this);
    m_addButton->setAutoDefault(false);
    m_addButton->setToolTip(QStringLiteral("Add the name and the URL typed beside"));
    SetControlId(m_addButton, IDC_ADD_BUTTON);
    connect(m_addButton, &QPushButton::clicked, this, &CWatchDialog::OnAddEntry);

    m_list = new CWatchList(this);
    SetControlId(m_list, IDC_WATCH_LIST);
    connect(m_list, &CWatchList::RowActivated, this, &CWatchDialog::OnItemActivate);
    m_list->SetToolTipSource([this](int row) { return RowToolTip(row); });

    m_nameBox = new QLineEdit(this);
    m_nameBox->setPlaceholderText(QStringLiteral("Name"));
    SetControlId(m_nameBox, IDC_NAME_BOX);

    m_menuButton = new QToolButton(this);
    m_menuButton->setArrowType(Qt::DownArrow);
    // Alt+Space opens it too, where the window manager leaves that key to
    // the program; most take it for their own menu, so the tip does not
    // promise it.
    m_menuButton->setToolTip(QStringLiteral("Window menu"));
    m_menuButton->setFocusPolicy(Qt::TabFocus);
    connect(m_menuButton, &QToolButton::clicked, this, [this] {
        OpenWindowMenu(m_menuButton->mapToGlobal(QPoint(0, m_menuButton->height())));
    });

    m_statusLine = new QLabel(QStringLiteral("Satus: Idle"), this);
    m_statusLine->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_statusLine->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_statusLine->setTextFormat(Qt::PlainText);
    SetControlId(m_statusLine, IDC_STATUS_LINE);

    LayOutControls();

    // Bitmap 131 at its own size when the button's inside holds it, else
    // made smaller: never drawn over the button's frame.
    QStyleOptionButton buttonOption;
    buttonOption.initFrom(m_addButton);
    // The contents lie inside the frame's outline; its bevel takes as much
    // again.
    const int bevel =
        m_addButton->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &buttonOption, m_addButton);
    const QSize inside =
        m_addButton->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &buttonOption, m_addButton)
            .adjusted(bevel, bevel, -bevel, -bevel)
            .size();
    const QSize picture = PictureBitmap(kBitmapAdd).size();
    m_addButton->setIconSize(picture.scaled(inside, Qt::KeepAspectRatio).boundedTo(picture));

    // The tab order follows the window as it is read: the menu button, the
    // add bar left to right, then the list.
    setTabOrder(m_menuButton, m_addButton);
    setTabOrder(m_addButton, m_nameBox);
    setTabOrder(m_nameBox, m_urlBox);
    setTabOrder(m_urlBox, m_list);

    // Esc, Enter and Alt+Space are looked at before any control sees them.
    for (QWidget* control :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(m_urlBox),
          static_cast<QWidget*>(m_addButton), static_cast<QWidget*>(m_list),
          static_cast<QWidget*>(m_nameBox), static_cast<QWidget*>(m_menuButton)}) {
        control->installEventFilter(this);
    }
}

// --- Closing ---

void CWatchDialog::closeEvent(QCloseEvent* event) {
    // The close box, Close on the window menu and Alt+F4 all come here. The
    // window goes once no worker runs: a running fetch is cut short, so that
    // takes a moment at most, and the UI thread keeps serving the worker.
    event->ignore();
    BeginClose();
}

void CWatchDialog::BeginClose() {
    if (m_closing) {
        return;
    }
    m_closing = true;
    m_periodTimer.stop();
    m_autosaveTimer.stop();  // the close saves
    m_engine.RequestShutdown([this] { FinishClose(); });
}

void CWatchDialog::FinishClose() {
    SaveSettingsOnce();
    m_closed = true;
    done(QDialog::Rejected);
}

void CWatchDialog::SaveSettingsOnce() {
    if (m_settingsSaved) {
        return;
    }
    m_settingsSaved = true;
    while (!m_engine.SaveSettings()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tolvane"),
                        QStringLiteral("The settings file could not be written:\n%1\n\n"
                                       "The list and the settings of this run are not saved. "
                                       "Make the file and its folder writable, then choose "
                                       "Retry; Discard closes Tolvane without saving them.")
                            .arg(QString::fromStdString(m_engine.SettingsPath())),
                        QMessageBox::Retry | QMessageBox::Discard, this);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Retry);
        if (RunModal(box) != QMessageBox::Retry) {
            return;
        }
    }
}

// --- The engine's window operations ---

int CWatchDialog::RowCount() {
    return m_list->rowCount();
}

void CWatchDialog::InsertRow(int row) {
    m_list->InsertRow(row);
    SettingsChanged();
}

void CWatchDialog::DeleteRow(int row) {
    m_list->DeleteRow(row);
    SettingsChanged();
}

void CWatchDialog::SetRowText(int row, int column, const char* text) {
    m_list->SetRowText(row, column, text != nullptr ? text : "");
    SettingsChanged();
}

std::string CWatchDialog::GetRowText(int row, int column) {
    std::string bytes;
    m_list->RowText(row, column, bytes);
    return bytes;
}

unsigned CWatchDialog::GetRowState(int row) {
    return m_list->RowState(row);
}

void CWatchDialog::SetRowState(int row, unsigned state) {
    m_list->SetRowState(row, state);
    SettingsChanged();
}

void CWatchDialog::KillPeriodTimer() {
    m_periodTimer.stop();
}

void CWatchDialog::SetPeriodTimer(unsigned milliseconds) {
    if (m_closing) {
        return;  // the window is going: no further pass
    }
    m_periodTimer.start(
        static_cast<int>(m_periodOverrideMs != 0 ? m_periodOverrideMs : milliseconds));
}

void CWatchDialog::SetStatusText(const char* text) {
    // The line may carry an entry's name, in whatever encoding it is stored.
    m_statusLine->setText(ShownText(text != nullptr ? text : ""));
}

bool CWatchDialog::IsWindowVisible() {
    return isVisible();
}

void CWatchDialog::ShowMessage(const char* text, const char* caption, MessageIcon icon,
                               bool onTop) {
    if (m_endRequested) {
        return;  // ended during the start: its later boxes go unshown, as if answered
    }
    QMessageBox box(BoxIcon(icon), QString::fromUtf8(caption), QString::fromUtf8(text),
                    QMessageBox::Ok, this);
    // Names and addresses come from the user and the pages: never markup.
    box.setTextFormat(Qt::PlainText);
    // Modal to this window only, so that the notification icon can still
    // bring the window back while the box is open.
    box.setWindowModality(Qt::WindowModal);
    if (onTop) {
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    CentreOnWindow(box);
    RunModal(box);
}

void CWatchDialog::CentreOnWindow(QWidget& box) {
    // A shown window has the box centred over it by the toolkit. The boxes
    // of the start come before the window is shown: they stand where the
    // window will, or in the middle of its screen.
    if (isVisible()) {
        return;
    }
    box.adjustSize();
    const QRect over = testAttribute(Qt::WA_Moved) ? geometry() : QRect();
    QScreen* screen = QGuiApplication::screenAt(over.center());
    if (screen == nullptr) {
        screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QPoint centre =
        over.isValid() && area.contains(over.center()) ? over.center() : area.center();
    QRect place(QPoint(0, 0), box.size());
    place.moveCenter(centre);
    box.move(place.topLeft());
}

void CWatchDialog::EnableListCommands(bool enable) {
    for (QAction* action : m_contextMenu->actions()) {
        action->setEnabled(enable);
    }
    // "Check now" in the icon's menu is greyed while a worker runs, too.
    if (m_trayMenu != nullptr) {
        m_trayMenu->CheckNowAction()->setEnabled(enable);
    }
}

bool CWatchDialog::PromptCredentials(const std::string& host, const std::string& realm,
                                     std::string& user, std::string& password) {
    // The prompt may come in the middle of a fetch that shows the busy
    // pointer; typing into it wants the normal one.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool answered = RunCredentialsDialog(this, host, realm, user, password);
    QGuiApplication::restoreOverrideCursor();
    return answered;
}

bool CWatchDialog::PromptUpdateCheckCredentials(const std::string& host, const std::string& realm,
                                                std::string& user, std::string& password) {
    return RunCredentialsDialog(this, host, realm, user, password, /*forUpdateCheck=*/true);
}

void CWatchDialog::RingBell() {
    QApplication::beep();
}

void CWatchDialog::SetRowBusy(int row, bool busy) {
    m_list->SetRowBusy(row, busy);
}

void CWatchDialog::EntryFetched(int row, const FetchReport& report) {
    if (!report.failed) {
        m_list->SetRowFailure(row, QString());
        return;
    }
    const QString when =
        QDateTime::fromSecsSinceEpoch(report.when).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    m_list->SetRowFailure(row, QStringLiteral("The last check failed: %1\nLast try: %2")
                                   .arg(QString::fromStdString(report.reason), when));
}

void CWatchDialog::NotifyChanges(const std::vector<std::string>& names) {
    if (m_notifier == nullptr) {
        m_notifier = new CDesktopNotifier(this);
        connect(m_notifier, &CDesktopNotifier::Clicked, this, &CWatchDialog::OnNotificationClicked);
    }
    m_notifier->Show(QStringLiteral("Tolvane"), ChangedEntriesText(names), Tray());
}
