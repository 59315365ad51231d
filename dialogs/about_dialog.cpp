// SPDX-License-Identifier: MIT
#include "dialogs/about_dialog.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "dialogs/modal_runner.h"
#include "dialogs/open_url.h"
#include "engine/watch_engine.h"
#include "linkedit/color_ref.h"
#include "linkedit/link_edit.h"
#include "platform/build_config.h"
#include "platform/version.h"
#include "res/pictures.h"

// Builds the box's controls, fills them from the engine and the build's version, then waits for a
// click on the link. The constructor creates the controls first and calls OnInitDialog last,
// because that writes through the pointers just set. A click comes back through OnNotify, which
// opens the home page or shows an error box.
CAboutDialog::CAboutDialog(CWatchEngine* engine, QWidget* parent)
    : CTemplateDialog(parent, QStringLiteral("About Tolvane"), 235, 63), m_engine(engine) {
    // Layout 100, in tab order. The icon shows at its own size.
    auto* icon = AddControl<QLabel>(0, 11, 17, 20, 20);
    icon->resize(32, 32);
    icon->setPixmap(PictureIcon(kIconProgram).pixmap(32, 32));
    auto* ok = AddControl<QPushButton>(kOkButton, 187, 3, 43, 14);
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    m_checksumText = AddControl<QLabel>(kChecksumText, 41, 23, 182, 10);
    m_linkEdit = AddControl<CLinkEdit>(0, 39, 35, 129, 12);
    // OnNotify compares header.idFrom with this id, so the two must stay the same.
    m_linkEdit->SetDlgCtrlID(kLinkEdit);
    // A single-line control without a border.
    m_linkEdit->setFrameShape(QFrame::NoFrame);
    m_linkEdit->SetSingleLine(true);
    m_linkEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linkEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_versionText = AddControl<QLabel>(kVersionText, 41, 10, 134, 12);
    ok->setFocus();

    OnInitDialog();
}

bool CAboutDialog::OnInitDialog() {
    char version[32];
    GetVersionString(version, sizeof version);

    char text[64];
    // Zero-padded to eight places, a minus sign included: 1234 shows as 00001234 and -5 as
    // -0000005.
    std::snprintf(text, sizeof text, "Last version check-sum: %08d", m_engine->UpdateChecksum());
    m_checksumText->setText(QString::fromLatin1(text));
    std::snprintf(text, sizeof text, "Tolvane Version: %s", version);
    m_versionText->setText(QString::fromLatin1(text));

    // The 100 in the markup must equal kHomePageLink, which OnNotify expects in header.code.
    m_linkEdit->SetLinkText(QStringLiteral("\r\n<%$") + QString::fromUtf8(HomePageLinkText()) +
                            QStringLiteral("$#100#%>"));
    // The link sits on the dialog's own background.
    m_linkEdit->SetBackgroundColor(false, ColorRefFromColor(palette().color(QPalette::Window)));
    return true;
}

void CAboutDialog::OnNotify(int, const NMHDR& header) {
    if (header.idFrom != kLinkEdit || header.code != kHomePageLink) {
        return;
    }
    if (!OpenHttpAddress(HomePageUrl())) {
        // The box stays open.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Tolvane/About"),
                        QStringLiteral("An error occured during url opening"), QMessageBox::Ok,
                        this);
        box.setWindowModality(Qt::WindowModal);
        // Run through RunModal rather than box.exec(), so an installed answerer gets this box too.
        RunModal(box);
    }
}
