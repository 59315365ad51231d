// SPDX-License-Identifier: MIT
#include "app/window/window_geometry.h"

#include <unistd.h>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include "app/window/wayland_window.h"
#include "platform/private_files.h"
#include "platform/settings_folder.h"

namespace {

constexpr char kOpenGroup[] = "open";
// How far a window moves from one that stands where it would open.
constexpr int kOffset = 32;
// Closer than this to another window's corner counts as the same place.
constexpr int kSamePlace = 12;
// The frame a window manager adds, guessed until the window is shown.
const QMargins kFrameGuess(4, 24, 4, 4);

QString ProcessKey(qint64 pid) {
    return QString::number(pid);
}

bool ProcessEnded(qint64 pid) {
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

QScreen* ScreenOf(const QWidget& window) {
    if (QScreen* at = QGuiApplication::screenAt(window.geometry().center())) {
        return at;
    }
    return window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
}

// Fits the window once it is on the screen: only then is the frame that
// the window manager gave it known.
class CFitWhenShown : public QObject {
public:
    CFitWhenShown(QWidget& window, QSize layoutSize)
        : QObject(&window), m_window(window), m_layoutSize(layoutSize) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show && !m_watching) {
            if (QWindow* handle = m_window.windowHandle()) {
                handle->installEventFilter(this);
                m_watching = true;
            }
        } else if (watched != &m_window && event->type() == QEvent::Expose &&
                   static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            m_window.removeEventFilter(this);
            CWindowGeometry::FitOnScreen(m_window, m_layoutSize);
            deleteLater();
        }
        return false;
    }

private:
    QWidget& m_window;
    QSize m_layoutSize;
    bool m_watching = false;
};

// A folder's place kept under a group an earlier version named by another
// hash of the folder (each group also holds its folder's path): moved to
// group, so the window opens where it was.
void TakeOverEarlierGroup(QSettings& state, const QString& group, const QString& folder) {
    if (state.contains(group + QStringLiteral("/folder"))) {
        return;
    }
    for (const QString& earlier : state.childGroups()) {
        if (earlier == group || !earlier.startsWith(QStringLiteral("folder-")) ||
            state.value(earlier + QStringLiteral("/folder")).toString() != folder) {
            continue;
        }
        for (const char* key : {"folder", "place", "size"}) {
            const QString name = QStringLiteral("/") + QLatin1String(key);
            if (state.contains(earlier + name)) {
                state.setValue(group + name, state.value(earlier + name));
            }
        }
        state.remove(earlier);
        return;
    }
}

}  // namespace

QString CWindowGeometry::StateFilePath() {
    const std::string folder = StateFolder();
    std::string problem;
    if (folder.empty() || !OpenPrivateFolder(folder, 1, problem)) {
        return {};
    }
    return QString::fromStdString(folder) + QStringLiteral("/window-state.ini");
}

CWindowGeometry::CWindowGeometry(QString folder)
    : m_folder(std::move(folder)),
      m_group(QStringLiteral("folder-") +
              QString::fromStdString(SettingsFolderHash(m_folder.toStdString()))) {
    m_noteTimer.setSingleShot(true);
    m_noteTimer.setInterval(300);
    QObject::connect(&m_noteTimer, &QTimer::timeout, &m_noteTimer,
                     [this] { WriteOpenEntry(m_pendingFrame); });
}

CWindowGeometry::~CWindowGeometry() {
    const QString path = StateFilePath();
    if (path.isEmpty()) {
        return;
    }
    QSettings state(path, QSettings::IniFormat);
    state.remove(
        QStringLiteral("%1/%2").arg(kOpenGroup, ProcessKey(QCoreApplication::applicationPid())));
}

void CWindowGeometry::Restore(QWidget& window, const QSize& layoutSize) {
    window.setMinimumSize(layoutSize);
    window.resize(layoutSize);
    const QString path = StateFilePath();
    if (!path.isEmpty()) {
        QSettings state(path, QSettings::IniFormat);
        // Where the other open windows stand; those of ended programs go.
        std::vector<QRect> others;
        state.beginGroup(kOpenGroup);
        for (const QString& key : state.childKeys()) {
            const qint64 pid = key.toLongLong();
            if (pid == QCoreApplication::applicationPid()) {
                continue;
            }
            if (pid <= 0 || ProcessEnded(pid)) {
                state.remove(key);
            } else {
                others.push_back(state.value(key).toRect());
            }
        }
        state.endGroup();
        TakeOverEarlierGroup(state, m_group, m_folder);
        // The frame's corner and the inside's size, as they were at the close.
        const QPoint keptPlace = state.value(m_group + QStringLiteral("/place")).toPoint();
        const QSize keptSize = state.value(m_group + QStringLiteral("/size")).toSize();
        // A Wayland client cannot place itself, and what it reads as its
        // place means nothing: it keeps its size only, and leaves a place
        // kept under X11 for X11.
        if (OnWayland()) {
            if (keptSize.isValid()) {
                window.resize(keptSize.expandedTo(layoutSize));
            }
            others.clear();
        }
        const bool placed = !OnWayland() && state.contains(m_group + QStringLiteral("/place")) &&
                            keptSize.isValid();
        if (placed) {
            window.resize(keptSize.expandedTo(layoutSize));
            window.move(keptPlace);
        }
        if (placed || !others.empty()) {
            QPoint at = placed ? window.pos() : others.front().topLeft();
            for (int tries = 0; tries < 20; ++tries) {
                const bool taken = std::any_of(others.begin(), others.end(), [&](const QRect& r) {
                    return (r.topLeft() - at).manhattanLength() < kSamePlace;
                });
                if (!taken) {
                    break;
                }
                at += QPoint(kOffset, kOffset);
            }
            window.move(at);
        }
    }
    FitOnScreen(window, layoutSize);
    new CFitWhenShown(window, layoutSize);
    WriteOpenEntry(QRect(window.pos(), window.size()));
}

void CWindowGeometry::FitOnScreen(QWidget& window, const QSize& layoutSize) {
    QScreen* screen = ScreenOf(window);
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    // Once shown the frame is the window manager's; before, a guess.
    const QMargins frame =
        window.isVisible() && outer != inner
            ? QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                       outer.right() - inner.right(), outer.bottom() - inner.bottom())
            : kFrameGuess;
    const QSize room(area.width() - frame.left() - frame.right(),
                     area.height() - frame.top() - frame.bottom());
    if (room.width() <= 0 || room.height() <= 0) {
        return;
    }
    window.setMinimumSize(layoutSize.boundedTo(room));
    const QSize size = window.size().boundedTo(room);
    if (size != window.size()) {
        window.resize(size);
    }
    // A window the window manager has yet to place stays its to place.
    if (!window.isVisible() && !window.testAttribute(Qt::WA_Moved)) {
        return;
    }
    const QSize whole = size.grownBy(frame);
    const QPoint corner = window.isVisible() ? outer.topLeft() : window.pos();
    const QPoint fitted(std::clamp(corner.x(), area.left(), area.right() + 1 - whole.width()),
                        std::clamp(corner.y(), area.top(), area.bottom() + 1 - whole.height()));
    if (fitted != corner) {
        window.move(fitted);
    }
}

void CWindowGeometry::Save(const QWidget& window) {
    const QString path = StateFilePath();
    if (path.isEmpty()) {
        return;
    }
    QSettings state(path, QSettings::IniFormat);
    state.setValue(m_group + QStringLiteral("/folder"), m_folder);
    if (!OnWayland()) {
        state.setValue(m_group + QStringLiteral("/place"), window.pos());
    }
    state.setValue(m_group + QStringLiteral("/size"), window.size());
}

void CWindowGeometry::NoteMoved(const QWidget& window) {
    if (window.isVisible()) {
        m_pendingFrame = QRect(window.pos(), window.size());
        m_noteTimer.start();
    }
}

void CWindowGeometry::WriteOpenEntry(const QRect& frame) {
    const QString path = StateFilePath();
    // The open windows are listed for their places, which a Wayland window
    // does not know.
    if (path.isEmpty() || OnWayland()) {
        return;
    }
    QSettings state(path, QSettings::IniFormat);
    state.setValue(
        QStringLiteral("%1/%2").arg(kOpenGroup, ProcessKey(QCoreApplication::applicationPid())),
        frame);
}
