// SPDX-License-Identifier: MIT
// The Settings dialog: the check period, the alert sound switch and file,
// the switch of the start-up update announcement, that of the desktop
// notification and the modern-web switch. Every change goes straight into
// the engine's values; the engine writes the update switch to the settings
// file when the dialog closes, the others when the window does.
#pragma once

#include "dialogs/template_dialog.h"

class CWatchEngine;
class CPeriodComboBox;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CSettingsDialog : public CTemplateDialog {
    Q_OBJECT

public:
    // Control ids of layout 137.
    static constexpr int kPeriodList = 1009;
    static constexpr int kSoundNameBox = 1010;
    static constexpr int kBrowseButton = 1011;
    static constexpr int kEnableSoundBox = 1012;
    static constexpr int kDisableUpdateCheckBox = 1017;
    static constexpr int kNotifyBox = 1019;
    static constexpr int kModernWebBox = 1020;

    explicit CSettingsDialog(CWatchEngine* engine, QWidget* parent = nullptr);

protected:
    void DestroyWindow() override;

private:
    bool OnInitDialog();
    void OnBrowse();
    void OnEnableSound();
    void OnCloseupPeriod();
    // The field shows the label of the period in effect, whatever was typed.
    void ShowPeriodInEffect();

    void OnNotify();
    void OnModernWeb();

    // The main window's engine, which holds the values the dialog edits.
    CWatchEngine* m_engine;
    CPeriodComboBox* m_periodList;
    QLineEdit* m_soundNameBox;
    QPushButton* m_browseButton;
    QCheckBox* m_enableSoundBox;
    QCheckBox* m_disableUpdateCheckBox;
    QCheckBox* m_notifyBox;
    QCheckBox* m_modernWebBox;
};
