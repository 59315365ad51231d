// SPDX-License-Identifier: MIT
// A rich-text control that shows a text in link markup (see link_markup.h)
// with every link underlined in blue, shows a hand over a link and tells
// its parent when a link is clicked.
//
// Use: make the control, give it its dialog id (SetDlgCtrlID) and its
// place, then call SetLinkText while the dialog initialises. A left click
// on a link calls the parent widget's INotifyTarget::OnNotify at once with
// the control's id and NMHDR{control, id, link id}; a parent that does not
// implement INotifyTarget hears nothing.
#pragma once

#include <QCursor>
#include <QString>

#include <list>
#include <optional>

#include "linkedit/link_item.h"
#include "linkedit/notify_target.h"
#include "linkedit/rich_edit_ctrl.h"

class QMouseEvent;

class CLinkEdit : public CRichEditCtrl {
    Q_OBJECT

public:
    explicit CLinkEdit(QWidget* parent = nullptr);
    ~CLinkEdit() override;

    // Converts the markup, shows it and rebuilds the links. Empty markup
    // changes nothing but the stored markup.
    void SetLinkText(const QString& markup);

    // The links of the last SetLinkText, in markup order.
    const std::list<CLinkItem>& Links() const { return m_links; }

protected:
    // Replaces the whole content with the RTF.
    void StreamInRtf(QString rtf);
    // Feeds StreamIn from cookie, the QByteArray still to be streamed.
    static int RtfStreamCallback(void* cookie, unsigned char* buffer, long size, long* count);
    // Records the link of one element (its markers removed) and turns the
    // element into the link's RTF; a refused element stays as it is.
    void ConvertLinkElement(QString& element);
    // Appends a link; refuses (false) an empty text or an id of 0.
    bool AddLink(const QString& text, const LinkRect& rect, int id);
    // Finds every link in the shown text and stores where it stands.
    void UpdateLinkRects();
    // The link under point (client coordinates). The walk ends at the first
    // link not placed on screen; link holds the last link looked at.
    bool LinkFromPoint(QPoint point, CLinkItem& link) const;

    void OnMouseMove(QMouseEvent* event);
    void OnLButtonDown(QMouseEvent* event);

    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    std::optional<QCursor> m_hHandCursor;
    std::list<CLinkItem> m_links;
    QString m_strMarkup;

private:
    void ShowHandCursor(bool show);
    void NotifyParent(int linkId);

    // While the hand shows: the text area's own pointer, to put back.
    std::optional<QCursor> m_cursorBeforeHand;
    bool m_cursorWasSet = false;
};
