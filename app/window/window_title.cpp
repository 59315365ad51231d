// SPDX-License-Identifier: MIT
#include "app/window/window_title.h"

#include <QDir>
#include <QFileInfo>

#include "engine/settings_folder.h"
#include "platform/settings_folder.h"
#include "platform/version.h"

namespace {

// canonicalFilePath gives an empty string for a path that does not exist; the cleaned absolute
// path then stands in, with links left unresolved.
QString Canonical(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

}  // namespace

QString WindowSettingsFolder() {
    const std::string& named = SettingsFolder();
    return Canonical(named.empty() ? QDir::currentPath() : QString::fromStdString(named));
}

QString MainWindowTitle(const QString& version, const QString& folder,
                        const QString& launcherFolder, const QString& home) {
    const QString title = QStringLiteral("Tolvane ") + version;
    // The comparison is by text, so both folders must come through Canonical, as in the overload
    // without arguments. An empty launcherFolder matches nothing.
    if (folder.isEmpty() || (!launcherFolder.isEmpty() && folder == launcherFolder)) {
        return title;
    }
    QString shown = folder;
    // The added slash keeps a sibling with the same beginning out: with home /home/u,
    // /home/u/watch becomes ~/watch, while /home/user2 stays as it is. A home of "/" is never
    // shortened.
    if (!home.isEmpty() && home != QStringLiteral("/") &&
        (folder == home || folder.startsWith(home + QLatin1Char('/')))) {
        shown = QStringLiteral("~") + folder.mid(home.size());
    }
    return title + QStringLiteral(" \u2014 ") + shown;
}

QString MainWindowTitle() {
    char version[32];
    const std::string launcher = DesktopSettingsFolder();
    return MainWindowTitle(
        QString::fromUtf8(GetVersionString(version, sizeof version)), WindowSettingsFolder(),
        launcher.empty() ? QString() : Canonical(QString::fromStdString(launcher)),
        Canonical(QDir::homePath()));
}
