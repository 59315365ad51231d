// What the engine needs of the main window, and nothing more. The Qt main
// window implements it; tests and the headless mode use in-memory stand-ins.
//
// Every operation except CallOnUiThread is called on the UI thread only. A
// worker reaches the window by wrapping its calls in CallOnUiThread, which
// runs them on the UI thread while the worker waits.
#pragma once

#include <functional>
#include <string>

enum class MessageIcon { None, Error, Exclamation };

// What a check pass found for one entry it fetched.
enum class CheckOutcome { Changed, Unchanged, Failed };

class IWatchWindow {
public:
    virtual ~IWatchWindow() = default;

    // Rows of the list. A missing row reads as state 0 and leaves a text
    // buffer as it was; inserting past the end appends.
    virtual int RowCount() = 0;
    virtual void InsertRow(int row) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void SetRowText(int row, int column, const char* text) = 0;
    virtual void GetRowText(int row, int column, char* buffer, int size) = 0;
    virtual unsigned GetRowState(int row) = 0;
    // Replaces all 16 state bits; also takes the selection and focus off the row.
    virtual void SetRowState(int row, unsigned state) = 0;

    // The period timer (timer 1).
    virtual void KillPeriodTimer() = 0;
    virtual void SetPeriodTimer(unsigned milliseconds) = 0;

    virtual void SetStatusText(const char* text) = 0;
    virtual bool IsWindowVisible() = 0;
    // A modal message box owned by the main window; onTop keeps it above
    // every other window (the update notice).
    virtual void ShowMessage(const char* text, const char* caption, MessageIcon icon,
                             bool onTop = false) = 0;
    // Greys (false) or enables (true) the six list commands.
    virtual void EnableListCommands(bool enable) = 0;
    // Changes the notification icon's picture (an icon resource) and tip.
    virtual void TrayModifyIcon(int iconId, int iconResource, const char* tip) = 0;
    // The user name / password prompt of a fetch that got a 401.
    virtual bool PromptCredentials(const std::string& host, const std::string& realm,
                                   std::string& user, std::string& password) = 0;
    // The same prompt for the start-up update check, which says that it is
    // for the update check, so the user can tell it from an entry's.
    virtual bool PromptUpdateCheckCredentials(const std::string& host, const std::string& realm,
                                              std::string& user, std::string& password) {
        return PromptCredentials(host, realm, user, password);
    }
    // The desktop's bell, for when no audio device can be opened.
    virtual void RingBell() = 0;
    // A check pass has fetched row's page (or failed to). The window shows
    // this through the row's state; the headless mode prints it.
    virtual void EntryChecked(int /*row*/, CheckOutcome /*outcome*/) {}

    // Runs task on the UI thread and returns when it has run. Called on the
    // UI thread itself, it runs the task at once.
    virtual void CallOnUiThread(const std::function<void()>& task) = 0;
};
