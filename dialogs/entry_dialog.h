// SPDX-License-Identifier: MIT
// The entry editor: the name and the address of one row of the list,
// edited in place. Whichever way it closes, both texts go back into the row,
// whole: a text the user left as shown goes back as the very bytes it came
// as, an edited one in UTF-8. The entry's baseline and state are not touched.
#pragma once

#include <string>

#include "dialogs/template_dialog.h"

class IWatchWindow;
class QLineEdit;

class CEntryDialog : public CTemplateDialog {
    Q_OBJECT

public:
    // Control ids of layout 135.
    static constexpr int kNameBox = 1004;
    static constexpr int kAddressBox = 1005;

    CEntryDialog(IWatchWindow* owner, int row, QWidget* parent = nullptr);

protected:
    void DestroyWindow() override;

private:
    bool OnInitDialog();

    IWatchWindow* m_owner;
    // The row's texts as they were when the editor opened.
    std::string m_storedAddress;
    std::string m_storedName;
    int m_row;
    QLineEdit* m_nameBox;
    QLineEdit* m_addressBox;
};
