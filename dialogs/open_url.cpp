#include "dialogs/open_url.h"

#include <QDesktopServices>
#include <QUrl>

#include "fetch/address_scheme.h"

bool OpenHttpAddress(const char* address, bool allowHttps) {
    if (!IsWatchableAddress(address, allowHttps)) {
        return false;
    }
    const QUrl url(QString::fromUtf8(address), QUrl::TolerantMode);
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
