// SPDX-License-Identifier: MIT
// The rich-text control of the dialogs: shows RTF streamed into it with its
// fonts, sizes, colours, underline and bold, finds text, gives the place
// of a character and measures strings. Character indices count the shown
// text with one character per paragraph end.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QTextEdit>

#include "linkedit/color_ref.h"

class QKeyEvent;
class QMimeData;

// Stream formats of StreamIn.
inline constexpr int kStreamFormatText = 1;
inline constexpr int kStreamFormatRtf = 2;

// Fills buffer with up to size bytes of the stream and sets *count to how
// many it gave; a count of 0 ends the stream, a result other than 0 stops
// it with that error.
using EditStreamCallback = int (*)(void* cookie, unsigned char* buffer, long size, long* count);

struct EditStream {
    void* cookie = nullptr;
    int error = 0;  // set by StreamIn: the callback's result that stopped the stream
    EditStreamCallback callback = nullptr;
};

// Flags of FindText. The search always runs forward, kFindDown or not.
inline constexpr unsigned kFindDown = 1;
inline constexpr unsigned kFindWholeWord = 2;
inline constexpr unsigned kFindMatchCase = 4;

// A range of character indices, max exclusive; a max of -1 means the end.
struct CharRange {
    long min = 0;
    long max = -1;
};

struct FindTextEx {
    CharRange range;  // where to search
    QString text;     // what to search for
    CharRange found;  // set to the match
};

class CRichEditCtrl : public QTextEdit {
    Q_OBJECT

public:
    explicit CRichEditCtrl(QWidget* parent = nullptr);

    // The control's dialog id, kept as the "ctrlId" property (0 when none).
    int GetDlgCtrlID() const;
    void SetDlgCtrlID(int id);

    // Replaces the whole content with what the stream gives, read as RTF
    // (kStreamFormatRtf) or plain text (kStreamFormatText). The bytes are
    // UTF-8; \'hh escapes in RTF are Windows-1252. Returns the number of
    // characters now in the control.
    long StreamIn(int format, EditStream& stream);

    // Searches forward for find.text within find.range. Returns the index
    // of the match's first character and sets find.found, or returns -1.
    // kFindMatchCase compares case; kFindWholeWord refuses a match with a
    // letter or digit right before or after it.
    long FindText(unsigned flags, FindTextEx& find);

    // The top-left corner of the character at index, in the client
    // coordinates of the text area (the viewport).
    QPoint PosFromChar(long index);

    // Width and height of text in the control's own font, whatever fonts
    // the content uses.
    QSize GetTextExtent(const QString& text) const;
    // Width and height of text drawn in the font of the character at index,
    // so that a rectangle made from it covers that text as it is shown.
    QSize GetTextExtentAt(long index, const QString& text);

    // A single-line control, as a one-line field of a dialog: Enter goes to
    // the dialog (its default button), Tab and Shift+Tab move the focus, and
    // text pasted or dropped in brings no line breaks. Typing stays possible.
    void SetSingleLine(bool singleLine);
    bool IsSingleLine() const { return m_singleLine; }

    // Sets the background (the system's window colour when useSystemColor)
    // and returns the one before.
    COLORREF SetBackgroundColor(bool useSystemColor, COLORREF color);

    long GetTextLength() const;

    // Redraws the runs given a fixed colour: each in its own colour where
    // that reads on the background, else in the palette's link colour.
    // Done after each stream, background change and palette change.
    void ApplyReadableColors();

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    bool m_singleLine = false;

    // Lays the text out for the control's current size, even before it is
    // first shown, so positions are those the user will see.
    void LayOutForCurrentSize();
};
