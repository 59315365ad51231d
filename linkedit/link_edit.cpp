// SPDX-License-Identifier: MIT
#include "linkedit/link_edit.h"

#include <QByteArray>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>
#include <new>

#include "linkedit/hand_cursor.h"
#include "linkedit/link_markup.h"

CLinkEdit::CLinkEdit(QWidget* parent)
    : CRichEditCtrl(parent), m_hHandCursor(LoadCursorResource(kHandCursorId)) {}

CLinkEdit::~CLinkEdit() = default;

void CLinkEdit::SetLinkText(const QString& markup) {
    try {
        m_strMarkup = markup;
        if (markup.isEmpty()) {
            return;
        }
        m_links.clear();

        QString working = markup;
        const QString elementStart = QStringLiteral("<%");
        const QString elementEnd = QStringLiteral("%>");
        qsizetype start = working.indexOf(elementStart);
        while (start >= 0) {
            const qsizetype end = working.indexOf(elementEnd, start);
            if (end < 0) {
                break;  // an element that never ends shows as it is written
            }
            const QString written = working.mid(start, end + elementEnd.size() - start);
            QString converted = written;
            RemoveLinkMarkers(converted);
            ConvertLinkElement(converted);
            // Every copy of the element goes at once, so two identical
            // elements record one link. The replacement holds no "<" or
            // "%", so each turn removes at least one "<%" and the scan ends.
            working.replace(written, converted);
            start = working.indexOf(elementStart, start);
        }

        QString rtf = QString::fromUtf16(kLinkRtfTemplate);
        rtf.replace(QString::fromUtf16(kLinkRtfRawPlaceholder), working);
        StreamInRtf(std::move(rtf));
        UpdateLinkRects();
    } catch (const std::bad_alloc&) {
        // Out of memory: the control shows what it could.
    }
}

void CLinkEdit::StreamInRtf(QString rtf) {
    QByteArray rest = rtf.toUtf8();
    rtf.clear();
    EditStream stream;
    stream.cookie = &rest;
    stream.callback = &CLinkEdit::RtfStreamCallback;
    StreamIn(kStreamFormatRtf, stream);
}

int CLinkEdit::RtfStreamCallback(void* cookie, unsigned char* buffer, long size, long* count) {
    QByteArray& rest = *static_cast<QByteArray*>(cookie);
    const long remaining = static_cast<long>(rest.size());
    if (size <= 0) {
        *count = 0;
    } else if (remaining < size) {
        std::memcpy(buffer, rest.constData(), static_cast<std::size_t>(remaining));
        *count = remaining;
        rest.clear();
    } else {
        std::memcpy(buffer, rest.constData(), static_cast<std::size_t>(size));
        *count = size;
        rest.remove(0, size);
    }
    return 0;
}

void CLinkEdit::ConvertLinkElement(QString& element) {
    try {
        const LinkElementParts parts = ParseLinkElement(element);
        // The snippet is made before the link is recorded, so a failure
        // leaves the element and the links as they were.
        QString snippet = QString::fromUtf16(kLinkRtfSnippet);
        snippet.replace(QString::fromUtf16(kLinkRtfTextPlaceholder), parts.text);
        if (AddLink(parts.text, LinkRect{}, parts.id)) {
            element = std::move(snippet);
        }
    } catch (const std::bad_alloc&) {
        // The element stays as it is.
    }
}

bool CLinkEdit::AddLink(const QString& text, const LinkRect& rect, int id) {
    if (text.isEmpty() || id == 0) {
        return false;
    }
    try {
        m_links.push_back(CLinkItem{rect, text, id});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CLinkEdit::UpdateLinkRects() {
    try {
        long searchStart = 0;
        for (CLinkItem& link : m_links) {
            FindTextEx find;
            find.range = CharRange{searchStart, -1};
            find.text = link.text;
            if (FindText(kFindMatchCase | kFindWholeWord, find) < 0) {
                continue;  // not shown as a word of its own: stays unplaced
            }
            // Measured in the font the link is drawn in, not the control's
            // own, so the whole drawn link is clickable.
            const QSize extent = GetTextExtentAt(find.found.min, link.text);
            const QPoint at = PosFromChar(find.found.min);
            // The layout places glyphs at fractional positions: where the
            // next character starts on the same line may lie a pixel further.
            const QPoint end = PosFromChar(find.found.max);
            const int right = end.y() == at.y() ? std::max(at.x() + extent.width(), end.x())
                                                : at.x() + extent.width();
            link.rect = LinkRect{at.x(), at.y(), right, at.y() + extent.height()};
            searchStart = find.found.max;
        }
    } catch (const std::bad_alloc&) {
        // The links not reached stay unplaced.
    }
}

bool CLinkEdit::LinkFromPoint(QPoint point, CLinkItem& link) const {
    try {
        for (const CLinkItem& candidate : m_links) {
            link = candidate;
            if (candidate.rect.IsEmpty()) {
                return false;
            }
            if (candidate.rect.Contains(point)) {
                return true;
            }
        }
    } catch (const std::bad_alloc&) {
        // A miss.
    }
    return false;
}

void CLinkEdit::OnMouseMove(QMouseEvent* event) {
    CLinkItem link;
    ShowHandCursor(m_hHandCursor && LinkFromPoint(event->position().toPoint(), link));
    CRichEditCtrl::mouseMoveEvent(event);
}

void CLinkEdit::OnLButtonDown(QMouseEvent* event) {
    // Caret, selection and focus first, as for any click in the text.
    CRichEditCtrl::mousePressEvent(event);
    CLinkItem link;
    if (LinkFromPoint(event->position().toPoint(), link)) {
        NotifyParent(link.id);
    }
}

void CLinkEdit::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event);
}

void CLinkEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        OnLButtonDown(event);
    } else {
        CRichEditCtrl::mousePressEvent(event);
    }
}

void CLinkEdit::ShowHandCursor(bool show) {
    QWidget* area = viewport();
    if (show && !m_cursorBeforeHand) {
        m_cursorWasSet = area->testAttribute(Qt::WA_SetCursor);
        m_cursorBeforeHand = area->cursor();
        area->setCursor(*m_hHandCursor);
    } else if (!show && m_cursorBeforeHand) {
        if (m_cursorWasSet) {
            area->setCursor(*m_cursorBeforeHand);
        } else {
            area->unsetCursor();
        }
        m_cursorBeforeHand.reset();
    }
}

void CLinkEdit::NotifyParent(int linkId) {
    auto* target = dynamic_cast<INotifyTarget*>(parentWidget());
    if (target == nullptr) {
        return;
    }
    const NMHDR header{this, GetDlgCtrlID(), linkId};
    target->OnNotify(header.idFrom, header);
}
