// SPDX-License-Identifier: MIT
#include "dialogs/open_url.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "dialogs/stored_text.h"
#include "fetch/address_scheme.h"
#include "fetch/text_encoding.h"

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// How long the desktop's opener may take to tell whether the browser came
// up. An opener that runs the browser in its own foreground is still running
// then: the browser has started, and the opening counts as done.
constexpr int kOpenerPatienceMs = 5000;

// Runs the desktop's opener on url and returns whether it succeeded: its exit
// status, not merely its start. Windows keep painting while it runs; the
// user's input waits until the opener has answered.
bool RunDesktopOpener(const QString& opener, const QUrl& url) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(opener);
    // One argument, no shell: the address cannot become an option or a command.
    process->setArguments({QString::fromLatin1(url.toEncoded())});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &loop, &QEventLoop::quit);
    patience.start(kOpenerPatienceMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (process->state() != QProcess::NotRunning) {
        // Left to end on its own time; the object goes when it has.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return true;
    }
    const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    delete process;
    return opened;
}
#endif

}  // namespace

bool OpenHttpAddress(const char* address, bool allowHttps) {
    if (!IsWatchableAddress(address, allowHttps)) {
        return false;
    }
    // An address stored in another encoding than UTF-8 (Windows-1252) goes
    // to the browser with its own bytes, percent-encoded, as a fetch sends it.
    const QString text = IsValidUtf8(address)
                             ? QString::fromUtf8(address)
                             : QString::fromLatin1(QByteArray(address).toPercentEncoding(
                                   QByteArrayLiteral("!#$%&'()*+,/:;=?@[]~")));
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme();
    if (scheme.compare("http", Qt::CaseInsensitive) != 0 &&
        !(allowHttps && scheme.compare("https", Qt::CaseInsensitive) == 0)) {
        return false;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt reports an opening done once the opener has started, even when it
    // then fails; run it here to hear how it ended.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        return RunDesktopOpener(opener, url);
    }
#endif
    return QDesktopServices::openUrl(url);
}
