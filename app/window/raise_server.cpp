// SPDX-License-Identifier: MIT
#include "app/window/raise_server.h"

#include <QLocalSocket>

#include "platform/raise_request.h"
#include "platform/settings_lock.h"

// Answers each local connection with one reply and then closes it: OnConnection takes in the
// waiting sockets, and each socket's readyRead handler parses a line, calls m_raise and sends the
// answer its result selects. A line that does not parse gets no answer, just the disconnect.
CRaiseServer::CRaiseServer(std::function<bool(const QString&)> raise, QObject* parent)
    : QObject(parent), m_raise(std::move(raise)) {
    connect(&m_server, &QLocalServer::newConnection, this, &CRaiseServer::OnConnection);
}

bool CRaiseServer::Listen(const QString& path) {
    QLocalServer::removeServer(path);
    // Limits the socket to the same user; it must be set before listen(), which creates the
    // socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(path);
}

void CRaiseServer::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One short line; anything longer or different is dropped.
            if (!socket->canReadLine()) {
                // A partial line within the limit stays buffered until more data arrives.
                if (socket->bytesAvailable() > static_cast<qint64>(kMaxRaiseRequestLength)) {
                    socket->abort();
                }
                return;
            }
            const std::optional<std::string> token = ParseRaiseRequest(
                socket->readLine(static_cast<qint64>(kMaxRaiseRequestLength) + 1).toStdString());
            if (token) {
                socket->write(m_raise(QString::fromStdString(*token)) ? kRaiseAnswer
                                                                      : kClosingAnswer);
                socket->flush();
            }
            // Closes only after pending bytes are written, so the answer is not cut off.
            socket->disconnectFromServer();
        });
    }
}
