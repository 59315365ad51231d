// SPDX-License-Identifier: MIT
#include "dialogs/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include "dialogs/stored_text.h"
#include "fetch/address_scheme.h"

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
    return QDesktopServices::openUrl(url);
}
