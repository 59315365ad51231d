// SPDX-License-Identifier: MIT
#include "app/raise_server.h"

#include <QLocalSocket>

#include "platform/settings_lock.h"

// Accepts local connections and answers one request on each, then hangs up. The callback given
// here decides the answer, and it runs inside the socket's read handler.
CRaiseServer::CRaiseServer(std::function<bool()> raise, QObject* parent)
    : QObject(parent), m_raise(std::move(raise)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CRaiseServer::OnConnection);
}

bool CRaiseServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    // Has to be set before listen, which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(path);
}

void CRaiseServer::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or different is dropped.
            if (!socket->canReadLine()) {
                // A line may arrive in pieces, so a short incomplete one waits for the next
                // readyRead.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                }
                return;
            }
            if (socket->readLine(64) == kRaiseRequest) {
                socket->write(m_raise() ? kRaiseAnswer : kClosingAnswer);
                socket->flush();
            }
            // Closes only after the answer still waiting has been written.
            socket->disconnectFromServer();
        });
    }
}
