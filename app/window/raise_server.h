// SPDX-License-Identifier: MIT
// Where a second start of the program on the same settings folder reaches
// the running window: a local socket on which one line "raise" (or "raise
// TOKEN", with the second start's activation token) brings the window to
// the front and is answered "raised". A window that is closing answers
// "closing": the second start then waits for it to end.
#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>

class CRaiseServer : public QObject {
    Q_OBJECT

public:
    // raise is called on the UI thread for every request, with the
    // request's activation token (empty for none); false when the window is
    // closing.
    CRaiseServer(std::function<bool(const QString& activationToken)> raise,
                 QObject* parent = nullptr);

    // Listens on the socket at path. A socket left there by a window that
    // was killed is removed first: the caller holds the folder's lock, so
    // no live window can be listening there. False when it cannot listen.
    bool Listen(const QString& path);
    QString ErrorText() const { return m_server.errorString(); }

private:
    void OnConnection();

    QLocalServer m_server;
    std::function<bool(const QString&)> m_raise;
};
