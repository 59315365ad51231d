// SPDX-License-Identifier: MIT
// Stands in for the user's web browser: while the object lives, PATH names
// only a folder of its own, so no program the machine has installed (a real
// "xdg-open", a browser) can be reached. The folder holds an "xdg-open" that
// records every address it is handed and ends with the exit status it was
// given (0: opened), or, made with kNoOpener, nothing at all. One made to
// hold waits, once it has recorded the address, until Release() is called.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <vector>

class CBrowserStandIn {
public:
    struct NoOpener {};
    static constexpr NoOpener kNoOpener{};

    explicit CBrowserStandIn(int exitStatus = 0, bool hold = false) : m_oldPath(qgetenv("PATH")) {
        QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Path("opened.log") + "'\n";
        if (hold) {
            m_hold = true;
            mkfifo(Path("release").constData(), 0600);
            script += "read line < '" + Path("release") + "'\n";
        }
        script += "exit " + QByteArray::number(exitStatus) + "\n";
        QFile opener(m_dir.filePath("xdg-open"));
        opener.open(QIODevice::WriteOnly);
        opener.write(script);
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toUtf8());
    }
    // A desktop with no opener installed.
    explicit CBrowserStandIn(NoOpener) : m_oldPath(qgetenv("PATH")) {
        qputenv("PATH", m_dir.path().toUtf8());
    }
    ~CBrowserStandIn() {
        qputenv("PATH", m_oldPath);
        // A holding opener still waiting is let go, so that none outlives
        // the test; with no opener waiting there is nothing to write to.
        if (m_hold) {
            const int release = open(Path("release").constData(), O_WRONLY | O_NONBLOCK);
            if (release >= 0) {
                [[maybe_unused]] const ssize_t written = write(release, "go\n", 3);
                close(release);
            }
        }
    }
    CBrowserStandIn(const CBrowserStandIn&) = delete;
    CBrowserStandIn& operator=(const CBrowserStandIn&) = delete;

    // What the opener was handed, in order (also when it failed).
    std::vector<QUrl> Opened() const {
        std::vector<QUrl> opened;
        QFile log(QString::fromUtf8(Path("opened.log")));
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    opened.emplace_back(QString::fromUtf8(line));
                }
            }
        }
        return opened;
    }

    // Lets a holding opener end (it is waiting for this already).
    void Release() {
        QFile release(QString::fromUtf8(Path("release")));
        if (release.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            release.write("go\n");
        }
        m_hold = false;
    }

private:
    QByteArray Path(const char* name) const { return m_dir.filePath(name).toUtf8(); }

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_hold = false;
};
