// SPDX-License-Identifier: MIT
// Stands in for the user's web browser: records every http address the
// desktop is asked to open and reports it opened.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

class CBrowserStandIn : public QObject {
    Q_OBJECT

public:
    CBrowserStandIn() { QDesktopServices::setUrlHandler("http", this, "Open"); }
    ~CBrowserStandIn() override { QDesktopServices::unsetUrlHandler("http"); }

    const std::vector<QUrl>& Opened() const { return m_opened; }

public slots:
    void Open(const QUrl& url) { m_opened.push_back(url); }

private:
    std::vector<QUrl> m_opened;
};
