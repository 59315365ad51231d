// SPDX-License-Identifier: MIT
#include "dialogs/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include "dialogs/stored_text.h"
#include "fetch/nocase.h"

bool OpenHttpAddress(const char* address) {
    if (!IsHttpAddress(address)) {
        return false;
    }
    // An address stored in another encoding than UTF-8 (Windows-1252) goes
    // to the browser with its own bytes, percent-encoded, as a fetch sends it.
    const QString text = IsValidUtf8(address)
                             ? QString::fromUtf8(address)
                             : QString::fromLatin1(QByteArray(address).toPercentEncoding(
                                   QByteArrayLiteral("!#$%&'()*+,/:;=?@[]~")));
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare("http", Qt::CaseInsensitive) != 0) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
