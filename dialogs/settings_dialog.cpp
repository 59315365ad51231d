// SPDX-License-Identifier: MIT
#include "dialogs/settings_dialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "dialogs/period_combo_box.h"
#include "dialogs/sound_file_dialog.h"
#include "dialogs/stored_text.h"
#include "engine/watch_engine.h"
#include "engine/watch_table.h"

CSettingsDialog::CSettingsDialog(CWatchEngine* engine, QWidget* parent)
    : CTemplateDialog(parent, QStringLiteral("Tolvane Settings.."), 186, 108), m_engine(engine) {
    // Layout 137, in tab order.
    m_periodList = AddControl<CPeriodComboBox>(kPeriodList, 72, 11, 110, 40);
    m_periodList->resize(m_periodList->width(), m_periodList->sizeHint().height());
    AddControl<QLabel>(0, 2, 13, 43, 13)->setText(QStringLiteral("Check every:"));
    m_soundNameBox = AddControl<QLineEdit>(kSoundNameBox, 72, 42, 110, 13);
    AddControl<QLabel>(0, 2, 30, 68, 8)->setText(QStringLiteral("Default sound altert:"));
    m_browseButton = AddControl<QPushButton>(kBrowseButton, 2, 42, 62, 13);
    m_browseButton->setText(QStringLiteral("Browse .."));
    m_enableSoundBox = AddControl<QCheckBox>(kEnableSoundBox, 79, 31, 67, 8);
    m_enableSoundBox->setText(QStringLiteral("Enable Sound"));
    m_disableUpdateCheckBox = AddControl<QCheckBox>(kDisableUpdateCheckBox, 2, 62, 180, 10);
    m_disableUpdateCheckBox->setText(QStringLiteral("Disable software update checking at start"));
    m_notifyBox = AddControl<QCheckBox>(kNotifyBox, 2, 76, 180, 10);
    m_notifyBox->setText(QStringLiteral("Desktop notification when a page changes"));
    m_modernWebBox = AddControl<QCheckBox>(kModernWebBox, 2, 90, 182, 10);
    m_modernWebBox->setText(QStringLiteral("Modern web (https, large pages, visible text only)"));
    // The dialog grows to the box's text where the font needs more room.
    const int needed = m_modernWebBox->x() + m_modernWebBox->sizeHint().width() + Units().X(2);
    if (needed > width()) {
        m_modernWebBox->resize(m_modernWebBox->sizeHint().width(), m_modernWebBox->height());
        setFixedWidth(needed);
    }

    connect(m_browseButton, &QPushButton::clicked, this, &CSettingsDialog::OnBrowse);
    connect(m_enableSoundBox, &QCheckBox::clicked, this, &CSettingsDialog::OnEnableSound);
    connect(m_notifyBox, &QCheckBox::clicked, this, &CSettingsDialog::OnNotify);
    connect(m_modernWebBox, &QCheckBox::clicked, this, &CSettingsDialog::OnModernWeb);
    // Queued: an item picked in the list becomes current only after the
    // list has closed.
    connect(m_periodList, &CPeriodComboBox::closedUp, this, &CSettingsDialog::OnCloseupPeriod,
            Qt::QueuedConnection);
    // Queued as well, so that a list closed by a click elsewhere has set the
    // period first.
    // The focus also leaves, for a moment, while the list opens.
    connect(
        m_periodList, &CPeriodComboBox::focusLeft, this,
        [this] {
            if (!m_periodList->hasFocus() && !m_periodList->view()->isVisible()) {
                ShowPeriodInEffect();
            }
        },
        Qt::QueuedConnection);

    OnInitDialog();
}

bool CSettingsDialog::OnInitDialog() {
    m_disableUpdateCheckBox->setChecked(m_engine->ReadUpdateSwitch() != 0);

    m_enableSoundBox->setChecked(m_engine->SoundFlag() != 0);
    m_notifyBox->setChecked(m_engine->NotifyFlag() != 0);
    OnEnableSound();

    m_soundNameBox->setText(ShownText(m_engine->AlertSoundName()));
    m_modernWebBox->setChecked(m_engine->ModernWeb() != 0);

    m_periodList->clear();
    for (const CheckPeriod& period : CheckPeriods) {
        m_periodList->addItem(QString::fromLatin1(period.label));
    }
    ShowPeriodInEffect();
    return true;
}

void CSettingsDialog::ShowPeriodInEffect() {
    // An index outside the table selects nothing.
    const int index = m_engine->PeriodIndex();
    const bool valid = index >= 0 && index < kCheckPeriodCount;
    m_periodList->setCurrentIndex(valid ? index : -1);
    m_periodList->setEditText(valid ? m_periodList->itemText(index) : QString());
}

void CSettingsDialog::OnCloseupPeriod() {
    // The item the field shows is the selected one. Text typed into the
    // field selects the item it names, if any; with none selected the
    // period stays as it was, kept within the table.
    int selected = m_periodList->currentIndex();
    const QString text = m_periodList->currentText();
    if (selected < 0 || m_periodList->itemText(selected) != text) {
        selected = m_periodList->findText(text, Qt::MatchFixedString);
    }
    if (selected < 0 || selected >= kCheckPeriodCount) {
        selected = std::clamp(m_engine->PeriodIndex(), 0, kCheckPeriodCount - 1);
    }
    m_engine->SetPeriodIndex(selected);
    // The engine leaves a timer alone while a pass runs; the pass restarts
    // it with this period as its last step.
    m_engine->RestartPeriodTimer();
}

void CSettingsDialog::OnEnableSound() {
    const int flag = m_enableSoundBox->isChecked() ? 1 : 0;
    m_engine->SetSoundFlag(flag);
    m_soundNameBox->setEnabled(flag == 1);
    m_browseButton->setEnabled(flag == 1);
}

void CSettingsDialog::OnNotify() {
    // Saved with the other settings, and only once it differs.
    m_engine->SetNotifyFlag(m_notifyBox->isChecked() ? 1 : 0);
}

void CSettingsDialog::OnModernWeb() {
    // At once, like the sound switch; the engine re-baselines the entries.
    m_engine->SetModernWeb(m_modernWebBox->isChecked() ? 1 : 0);
}

void CSettingsDialog::OnBrowse() {
    const QString path = AskSoundFile(this);
    if (path.isEmpty()) {
        return;
    }
    // The alert plays the bare name; the folder is not kept.
    const QString name = QFileInfo(path).fileName();
    m_engine->SetAlertSoundName(QFile::encodeName(name).toStdString());
    m_soundNameBox->setText(name);
}

void CSettingsDialog::DestroyWindow() {
    ShowPeriodInEffect();
    // A failed write is not reported: the switch only silences a message.
    m_engine->WriteUpdateSwitch(m_disableUpdateCheckBox->isChecked() ? 1 : 0);
}
