// SPDX-License-Identifier: MIT
// What the engine needs of the main window, and nothing more. The Qt main
// window implements it; tests and the headless mode use in-memory stand-ins.
//
// Every operation except CallOnUiThread is called on the UI thread only. A
// worker reaches the window by handing its calls over through the window's
// hand-over queue, which runs them on the UI thread while the worker waits.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "engine/hand_over_queue.h"

enum class MessageIcon { None, Error, Exclamation };

// What a check pass found for one entry it fetched.
// New: the first fetch of an entry that takes its baseline quietly (with
// the modern-web switch).
enum class CheckOutcome { Changed, Unchanged, Failed, New };

// How one fetch of an entry's page went, for a pass or a mark.
struct FetchReport {
    bool failed = false;
    // For a failure: what went wrong, in the fetcher's words, on one line.
    std::string reason;
    // Every diagnostic line the fetcher wrote for it, without line ends.
    std::vector<std::string> lines;
    std::time_t when = 0;  // when the fetch ended
};

// An entry a pass found changed, for the notification.
struct ChangedEntryNote {
    std::string name;            // the name, or the address without its password
    std::string firstAddedLine;  // the first line the page added; empty when not known
};

class IWatchWindow {
public:
    virtual ~IWatchWindow() = default;

    // Rows of the list. A missing row reads as state 0 and as no text;
    // inserting past the end appends. A row's texts are bytes, kept as set
    // and given back whole, whatever their length or encoding.
    virtual int RowCount() = 0;
    virtual void InsertRow(int row) = 0;
    virtual void DeleteRow(int row) = 0;
    virtual void SetRowText(int row, int column, const char* text) = 0;
    virtual std::string GetRowText(int row, int column) = 0;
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
    // Row's page has been fetched by a pass or a mark. A failure is shown
    // apart from the row state (which stays as it is) until a later fetch
    // of the row succeeds.
    virtual void EntryFetched(int /*row*/, const FetchReport& /*report*/) {}
    // A pass found these entries changed while the window was hidden: their
    // names (the address where a name is empty), each entry once per change.
    virtual void NotifyChanges(const std::vector<std::string>& /*names*/) {}
    // The same, with the first line each entry's page added where its
    // earlier text was kept (else empty). By default the names alone.
    virtual void NotifyChangedEntries(const std::vector<ChangedEntryNote>& entries) {
        std::vector<std::string> names;
        for (const ChangedEntryNote& entry : entries) {
            names.push_back(entry.name);
        }
        NotifyChanges(names);
    }

    // A mark of row runs on a worker (busy), or has ended: the row is shown
    // greyed meanwhile.
    virtual void SetRowBusy(int /*row*/, bool /*busy*/) {}

    // A change to what the settings file holds that did not come through a
    // row operation above: a baseline, a settings value. The window saves
    // soon after such changes have settled.
    virtual void SettingsChanged() {}

    // The queue through which workers hand their calls to the UI thread. It
    // is made with the window and closed when the window goes.
    virtual CHandOverQueue& HandOverQueue() = 0;
    // Runs task on the UI thread and returns when it has run (true). Called
    // on the UI thread itself, it runs the task at once. False, with task not
    // run, once the window is going.
    bool CallOnUiThread(const std::function<void()>& task) { return HandOverQueue().Call(task); }
};
