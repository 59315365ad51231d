// SPDX-License-Identifier: MIT
// How a control tells its parent window that something happened to it:
// the parent implements INotifyTarget, and the control calls OnNotify on
// its parent widget at once, on the UI thread, before it goes on.
#pragma once

class QWidget;

struct NMHDR {
    QWidget* hwndFrom = nullptr;  // the control
    int idFrom = 0;               // its dialog id
    int code = 0;                 // what happened; for a link text control, the link id
};

class INotifyTarget {
public:
    // idCtrl is the control's dialog id, as in header.idFrom.
    virtual void OnNotify(int idCtrl, const NMHDR& header) = 0;

protected:
    ~INotifyTarget() = default;
};
