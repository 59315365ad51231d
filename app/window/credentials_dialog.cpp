// SPDX-License-Identifier: MIT
#include "app/window/credentials_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "dialogs/control_id.h"
#include "dialogs/dialog_units.h"
#include "dialogs/modal_runner.h"

// Builds the prompt on the stack, runs it modally and copies the two boxes into the caller's
// strings only after an accepted run, so a cancelled prompt leaves both as they were. The name
// passed in fills its box and sends the focus on to the password; a password passed in is not
// shown. The boxes are not checked for content: OK with both empty returns true and two empty
// strings.
bool RunCredentialsDialog(QWidget* owner, const std::string& host, const std::string& realm,
                          std::string& user, std::string& password, bool forUpdateCheck) {
    QDialog dialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint);
    dialog.setFont(DialogFont());
    dialog.setWindowTitle(QStringLiteral("Tolvane"));
    // Modal to its owner only: the notification icon stays usable.
    dialog.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);

    // The host and realm come from the server: shown as plain text only.
    auto* where = new QLabel(&dialog);
    where->setTextFormat(Qt::PlainText);
    where->setWordWrap(true);
    // Both values go in through one arg call, which fills %1 and %2 in a single pass. With two
    // chained calls, a host that itself contained "%2" would be filled with the realm.
    const QString asks =
        forUpdateCheck ? QStringLiteral(
                             "For the update check, the server %1 asks for a "
                             "user name and a password (%2).")
                       : QStringLiteral("The server %1 asks for a user name and a password (%2).");
    where->setText(asks.arg(QString::fromStdString(host), QString::fromStdString(realm)));

    auto* userBox = new QLineEdit(QString::fromStdString(user), &dialog);
    SetControlId(userBox, IDC_CREDENTIALS_USER);
    auto* passwordBox = new QLineEdit(&dialog);
    SetControlId(passwordBox, IDC_CREDENTIALS_PASSWORD);
    passwordBox->setEchoMode(QLineEdit::Password);

    // Has no parent yet; addLayout below hands it to the dialog's layout, so it is freed with the
    // dialog.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&User name:"), userBox);
    form->addRow(QStringLiteral("&Password:"), passwordBox);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(where);
    layout->addLayout(form);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(CDialogUnits().X(200));
    (userBox->text().isEmpty() ? userBox : passwordBox)->setFocus();

    // Esc and the title bar's close button end here too, as a rejection.
    if (RunModal(dialog) != QDialog::Accepted) {
        return false;
    }
    user = userBox->text().toStdString();
    password = passwordBox->text().toStdString();
    passwordBox->clear();
    return true;
}
