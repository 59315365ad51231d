// SPDX-License-Identifier: MIT
// A link text control with its inner operations open to the tests, and a
// parent window that records the notifications it is sent.
#pragma once

#include <QTextCursor>
#include <QWidget>

#include <vector>

#include "linkedit/link_edit.h"

class TestLinkEdit : public CLinkEdit {
public:
    using CLinkEdit::AddLink;
    using CLinkEdit::CLinkEdit;
    using CLinkEdit::LinkFromPoint;
    using CLinkEdit::m_hHandCursor;
    using CLinkEdit::m_links;
    using CLinkEdit::m_strMarkup;
    using CLinkEdit::RtfStreamCallback;
    using CLinkEdit::UpdateLinkRects;
};

struct ReceivedNotify {
    int idCtrl = 0;
    NMHDR header;
    int caretAtNotify = -1;  // where the control's caret stood when it was sent
};

class NotifyRecorder : public QWidget, public INotifyTarget {
public:
    void OnNotify(int idCtrl, const NMHDR& header) override {
        const auto* control = qobject_cast<const CLinkEdit*>(header.hwndFrom);
        received.push_back(
            ReceivedNotify{idCtrl, header, control ? control->textCursor().position() : -1});
    }

    std::vector<ReceivedNotify> received;
};
