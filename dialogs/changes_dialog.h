// SPDX-License-Identifier: MIT
// The changes view of one entry: its kept texts compared, by default the
// baseline (the version before the newest) against the newest. A header
// line gives the two times and "+N −M lines"; the two version lists pick any
// two kept versions. "Open page" and "Mark URL checked" end the view with
// their own results, for the main window to carry out as its list does.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "history/text_history.h"

class CWatchEngine;
class QComboBox;
class QLabel;
class QPushButton;
class QPlainTextEdit;

class CChangesDialog : public QDialog {
    Q_OBJECT

public:
    // Control ids.
    static constexpr int kHeaderText = 1100;
    static constexpr int kFromList = 1101;
    static constexpr int kToList = 1102;
    static constexpr int kChangesText = 1103;
    static constexpr int kOpenButton = 1104;
    static constexpr int kMarkButton = 1105;
    static constexpr int kCloseButton = 1106;

    // What exec() returns besides Rejected (closed).
    static constexpr int kOpenPage = 2;
    static constexpr int kMarkChecked = 3;

    // Row's versions as the engine keeps them; name is how the row is shown.
    CChangesDialog(CWatchEngine& engine, int row, const QString& name, QWidget* parent = nullptr);

    // The time of a version as the view and the tooltips show it.
    static QString ShownTime(std::time_t when);

private:
    void Compare();
    void ShowNothing(const QString& why);

    CWatchEngine& m_engine;
    int m_row;
    std::vector<KeptText> m_versions;  // the oldest first
    QLabel* m_header;
    QComboBox* m_from;
    QComboBox* m_to;
    QPlainTextEdit* m_text;
};
