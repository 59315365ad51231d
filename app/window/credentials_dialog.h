// SPDX-License-Identifier: MIT
// The user name / password prompt of a fetch that got a 401 reply. Shown
// modally on the UI thread; the password box is masked and the password
// goes back to the caller only, never into a log or a file.
#pragma once

#include <string>

class QWidget;

// Control ids of the prompt.
constexpr int IDC_CREDENTIALS_USER = 1101;
constexpr int IDC_CREDENTIALS_PASSWORD = 1102;

// Asks for the credentials of realm on host. user holds the name shown
// first. True when the user chose OK; user and password then hold what was
// typed. False (and both left as they were) when the user gave up. The
// prompt of the start-up update check says that it is for the update check.
bool RunCredentialsDialog(QWidget* owner, const std::string& host, const std::string& realm,
                          std::string& user, std::string& password, bool forUpdateCheck = false);
