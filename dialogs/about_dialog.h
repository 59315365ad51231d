// SPDX-License-Identifier: MIT
// The About box: the version, the checksum of the last update check and a
// link to the home page.
#pragma once

#include "dialogs/template_dialog.h"
#include "linkedit/notify_target.h"

class CLinkEdit;
class CWatchEngine;
class QLabel;

class CAboutDialog : public CTemplateDialog, public INotifyTarget {
    Q_OBJECT

public:
    // Control ids of layout 100.
    static constexpr int kOkButton = 1;
    static constexpr int kChecksumText = 1016;
    static constexpr int kLinkEdit = 1018;
    static constexpr int kVersionText = 1014;
    // The id of the home-page link in the link markup.
    static constexpr int kHomePageLink = 100;

    explicit CAboutDialog(CWatchEngine* engine, QWidget* parent = nullptr);

    // A click on the home-page link opens it in the browser.
    void OnNotify(int idCtrl, const NMHDR& header) override;

private:
    bool OnInitDialog();

    CLinkEdit* m_linkEdit;
    // The main window's engine, source of the update checksum.
    CWatchEngine* m_engine;
    QLabel* m_checksumText;
    QLabel* m_versionText;
};
