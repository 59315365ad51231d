// SPDX-License-Identifier: MIT
// A dialog laid out like a dialog template: fixed size and control
// positions in dialog units, the dialog font, a title bar with the system
// menu and the close box, controls reached by their numeric ids. Esc, Enter
// and the close box all end it, and each of them runs DestroyWindow once.
#pragma once

#include <QDialog>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"

class QKeyEvent;

class CTemplateDialog : public QDialog {
    Q_OBJECT

public:
    CTemplateDialog(QWidget* parent, const QString& caption, int widthDu, int heightDu);

    // Every way of closing ends here.
    void done(int result) override;

protected:
    // Runs once when the dialog closes, while its controls still hold what
    // the user left in them.
    virtual void DestroyWindow() {}

    // Makes a control of the given kind at a place given in dialog units;
    // id 0 gives a control without an id (a label).
    template <typename Control>
    Control* AddControl(int id, int xDu, int yDu, int widthDu, int heightDu) {
        auto* control = new Control(this);
        control->setGeometry(m_units.Rect(xDu, yDu, widthDu, heightDu));
        if (id != 0) {
            SetControlId(control, id);
        }
        return control;
    }

    const CDialogUnits& Units() const { return m_units; }

    // Plain Enter ends the dialog like OK unless a focused button took it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CDialogUnits m_units;
};
