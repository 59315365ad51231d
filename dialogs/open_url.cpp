// SPDX-License-Identifier: MIT
#include "dialogs/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include "fetch/nocase.h"

bool OpenHttpAddress(const char* address) {
    if (!IsHttpAddress(address)) {
        return false;
    }
    const QUrl url(QString::fromUtf8(address), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().compare("http", Qt::CaseInsensitive) != 0) {
        return false;
    }
    return QDesktopServices::openUrl(url);
}
