// SPDX-License-Identifier: MIT
// The entry editor: the name and the address of one row of the list,
// edited in place. Whichever way it closes, both texts go back into the row,
// whole: a text the user left as shown goes back as the very bytes it came
// as, an edited one in UTF-8. The entry's baseline and state are not touched.
//
// With the modern-web switch on it also edits the entry's rules (watch
// only, leave out, ignore lines matching) and whether the page is read with
// a browser, and its Test button fetches the
// page now and shows the text that would be watched, baseline untouched. A
// rule edited into one that cannot be used is refused with the reason
// under the boxes, and the editor stays open.
#pragma once

#include <string>

#include "dialogs/template_dialog.h"
#include "fetch/page_rules.h"

class CWatchEngine;
class IWatchWindow;
class QCheckBox;
class QLabel;
class QLineEdit;

class CEntryDialog : public CTemplateDialog {
    Q_OBJECT

public:
    // Control ids of layout 135.
    static constexpr int kNameBox = 1004;
    static constexpr int kAddressBox = 1005;
    // The rules, shown with the modern-web switch on.
    static constexpr int kWatchOnlyBox = 1006;
    static constexpr int kLeaveOutBox = 1007;
    static constexpr int kIgnoreLinesBox = 1008;
    static constexpr int kTestButton = 1009;
    static constexpr int kRuleMessage = 1010;
    // The window the Test button opens.
    static constexpr int kPreviewText = 1011;
    static constexpr int kPreviewLines = 1012;
    // "Read with a browser", shown with the modern-web switch on; greyed
    // (unless set) where no browser is installed.
    static constexpr int kBrowserBox = 1013;

    // engine may be null: the rules are then not shown.
    CEntryDialog(IWatchWindow* owner, int row, QWidget* parent = nullptr,
                 CWatchEngine* engine = nullptr);

    void done(int result) override;

protected:
    void DestroyWindow() override;

private:
    bool OnInitDialog();
    void AddRuleControls();
    // The rules as the boxes hold them, bytes kept where left as shown.
    PageRules EditedRules() const;
    // Empty when the edited rules may be kept; else why not, also shown.
    std::string CheckEditedRules();
    void OnTest();
    // Shows message under the rule boxes.
    void ShowRuleMessage(const std::string& message);

    IWatchWindow* m_owner;
    CWatchEngine* m_engine;
    // The row's texts as they were when the editor opened.
    std::string m_storedAddress;
    std::string m_storedName;
    PageRules m_storedRules;
    int m_row;
    QLineEdit* m_nameBox;
    QLineEdit* m_addressBox;
    QLineEdit* m_watchOnlyBox = nullptr;
    QLineEdit* m_leaveOutBox = nullptr;
    QLineEdit* m_ignoreLinesBox = nullptr;
    QLabel* m_ruleMessage = nullptr;
    QCheckBox* m_browserBox = nullptr;
};
