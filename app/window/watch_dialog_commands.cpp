// SPDX-License-Identifier: MIT
// The main window's commands: the add bar, the context menu and its
// dispatch, row activation, the window menu and the keyboard.
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>

#include "app/window/command_ids.h"
#include "app/window/watch_dialog.h"
#include "app/window/watch_list.h"
#include "dialogs/dialogs.h"
#include "dialogs/open_url.h"
#include "dialogs/text_cut.h"
#include "engine/watch_table.h"

namespace {

// What the add bar hands on: at most 255 bytes of address and 98 of name.
constexpr int kAddressBufferSize = 256;
constexpr int kNameBufferSize = 99;

struct MenuItem {
    const char* text;
    int commandId;
};

// The context menu, in this order, with no separators.
constexpr MenuItem kListCommands[] = {
    {"Mark URL checked", ID_MARK_URL_CHECKED}, {"Mark All URLs checked", ID_MARK_ALL_CHECKED},
    {"Suppress URL", ID_SUPPRESS_URL},         {"Modify URL", ID_MODIFY_URL},
    {"Launch Watcher", ID_LAUNCH_WATCHER},     {"Settings", ID_SETTINGS},
};

QAction* AddCommand(QMenu* menu, const QString& text, int commandId) {
    QAction* action = menu->addAction(text);
    action->setData(commandId);
    return action;
}

bool IsPlain(const QKeyEvent* key) {
    return (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// The busy pointer over the program while the UI thread waits (the
// browser's launcher). The window is drawn once first, so
// that a menu just closed does not stay on the screen meanwhile, and the
// pointer and the drawing reach the screen before the wait begins.
class CBusyPointer {
public:
    explicit CBusyPointer(QWidget* window) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        window->repaint();
        QGuiApplication::sync();
    }
    ~CBusyPointer() { QGuiApplication::restoreOverrideCursor(); }
    CBusyPointer(const CBusyPointer&) = delete;
    CBusyPointer& operator=(const CBusyPointer&) = delete;
};

}  // namespace

void CWatchDialog::CreateWindowMenu() {
    m_windowMenu = new QMenu(this);
    AddCommand(m_windowMenu, QStringLiteral("Mi&nimize"), SC_MINIMIZE);
    AddCommand(m_windowMenu, QStringLiteral("&Close"), SC_CLOSE)
        ->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    m_windowMenu->addSeparator();
    AddCommand(m_windowMenu, QStringLiteral("&About Tolvane..."), IDM_SYS_ABOUT);
    AddCommand(m_windowMenu, QStringLiteral("&Settings"), IDM_SYS_SETTINGS);
    connect(m_windowMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnSysCommand(action->data().toInt()); });
}

void CWatchDialog::CreateContextMenu() {
    m_contextMenu = new QMenu(this);
    for (const MenuItem& item : kListCommands) {
        AddCommand(m_contextMenu, QString::fromLatin1(item.text), item.commandId);
    }
    AddCommand(m_contextMenu, QStringLiteral("Show changes\u2026"), ID_SHOW_CHANGES);
    connect(m_contextMenu, &QMenu::triggered, this,
            [this](QAction* action) { OnCommand(action->data().toInt()); });
}

void CWatchDialog::OnAddEntry() {
    // The boxes keep their text whether or not the entry is taken.
    char address[kAddressBufferSize];
    char name[kNameBufferSize];
    CopyUtf8Prefix(m_urlBox->text(), address, sizeof address);
    CopyUtf8Prefix(m_nameBox->text(), name, sizeof name);
    m_engine.AddEntry(address, name);
}

void CWatchDialog::OnCommand(int commandId) {
    const int row = m_list->SelectedRow();
    switch (commandId) {
        case ID_SUPPRESS_URL:
            if (row >= 0) {
                m_engine.RemoveEntry(row);
            }
            break;
        case ID_MODIFY_URL:
            if (row >= 0) {
                m_editRow = row;
                RunEntryDialog(*this, m_editRow, this, &m_engine);
            }
            break;
        case ID_MARK_URL_CHECKED:
            if (row >= 0) {
                // On a worker: the status line names the entry meanwhile.
                m_engine.MarkEntryChecked(row);
            }
            break;
        case ID_LAUNCH_WATCHER:
            m_engine.StartCheckPass();
            break;
        case ID_MARK_ALL_CHECKED:
            m_engine.StartMarkAll();
            break;
        case ID_SETTINGS:
            RunSettingsDialog(m_engine, this);
            break;
        case ID_SHOW_CHANGES:
            if (row >= 0) {
                ShowChanges(row);
            }
            break;
        default:
            // ID_KEY_ESCAPE, ID_KEY_ENTER and anything else: consumed.
            break;
    }
}

void CWatchDialog::OnSysCommand(int commandId) {
    switch (commandId & kSysCommandMask) {
        case IDM_SYS_ABOUT:
            RunAboutDialog(m_engine, this);
            break;
        case IDM_SYS_SETTINGS:
            RunSettingsDialog(m_engine, this);
            break;
        case SC_MINIMIZE:
            Minimize();
            break;
        case SC_CLOSE:
            close();
            break;
        default:
            break;
    }
}

void CWatchDialog::contextMenuEvent(QContextMenuEvent* event) {
    // The list and the rest of the window; the edit boxes have menus of
    // their own. A right-click on a row has selected it already.
    OnContextMenu(event->globalPos());
}

void CWatchDialog::OnContextMenu(const QPoint& globalPos) {
    const int row = m_list->SelectedRow();
    if (row < 0) {
        return;
    }
    // The changes view wants two kept texts to compare, and is greyed with
    // the other list commands while a worker runs.
    for (QAction* action : m_contextMenu->actions()) {
        if (action->data().toInt() == ID_SHOW_CHANGES) {
            action->setEnabled(!m_engine.IsWorkerRunning() &&
                               m_engine.KeptVersions(row).size() >= 2);
        }
    }
    m_contextMenu->exec(globalPos);
}

void CWatchDialog::OpenWindowMenu(const QPoint& globalPos) {
    m_windowMenu->exec(globalPos);
}

void CWatchDialog::OnItemActivate(int row) {
    const std::string address = GetRowText(row, kAddressColumn);
    // Only an "http://" address reaches the browser, and with the modern-web
    // switch an "https://" one; anything else fails.
    bool opened = false;
    {
        const CBusyPointer busy(this);
        opened = OpenHttpAddress(address.c_str(), m_engine.ModernWeb() != 0);
    }
    if (opened) {
        m_engine.MarkEntryChecked(row);  // on a worker
    } else {
        ShowMessage("An error occured during last url opening", "Tolvane", MessageIcon::Error);
    }
}

bool CWatchDialog::eventFilter(QObject* watched, QEvent* event) {
    // Plain Esc and plain Enter become commands that do nothing, wherever
    // the focus is in this window, so neither closes it, presses a button
    // or activates a row. Dialogs opened from here keep their own keys.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && IsPlain(key)) {
            OnCommand(ID_KEY_ESCAPE);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && IsPlain(key)) {
            OnCommand(ID_KEY_ENTER);
            return true;
        }
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier) {
            OpenWindowMenu(mapToGlobal(QPoint(0, 0)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
