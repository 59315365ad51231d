// SPDX-License-Identifier: MIT
#include "linkedit/rich_edit_ctrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScreen>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <vector>

#include "linkedit/rtf_reader.h"
#include "res/readable_color.h"

namespace {

// Drives a QTextEdit through streams and character indices. StreamIn gathers bytes from a
// callback, has them parsed into formatted runs and rebuilds the document from those. FindText,
// PosFromChar and GetTextExtentAt then work on that document with the same indices, so the index
// of a match can be passed on to get its place and size. Positions are read only after the layout
// is brought up to date, which also works before the control is shown.
constexpr char kControlIdProperty[] = "ctrlId";
constexpr long kStreamChunk = 4096;

// Kinds without a Qt counterpart fall to AnyStyle, leaving the choice to font matching.
QFont::StyleHint StyleHintOf(RtfFontFamily family) {
    switch (family) {
        case RtfFontFamily::kRoman:
            return QFont::Serif;
        case RtfFontFamily::kSwiss:
            return QFont::SansSerif;
        case RtfFontFamily::kModern:
            return QFont::TypeWriter;
        case RtfFontFamily::kScript:
            return QFont::Cursive;
        case RtfFontFamily::kDecor:
            return QFont::Decorative;
        case RtfFontFamily::kNil:
        case RtfFontFamily::kTech:
            break;
    }
    return QFont::AnyStyle;
}

// The colour the RTF gave a run, kept beside the one it is drawn in.
constexpr int kWrittenColorProperty = QTextFormat::UserProperty + 1;

QTextCharFormat CharFormatOf(const RtfCharFormat& format) {
    QTextCharFormat chars;
    if (!format.fontName.isEmpty()) {
        chars.setFontFamilies({format.fontName});
        chars.setFontStyleHint(StyleHintOf(format.fontFamily));
    }
    if (format.halfPoints > 0) {
        chars.setFontPointSize(format.halfPoints / 2.0);
    }
    if (format.color) {
        chars.setForeground(QColor::fromRgb(*format.color));
        chars.setProperty(kWrittenColorProperty, QColor::fromRgb(*format.color));
    }
    chars.setFontWeight(format.bold ? QFont::Bold : QFont::Normal);
    chars.setFontItalic(format.italic);
    chars.setFontUnderline(format.underline);
    return chars;
}

// An index outside the text counts as no word character, so a match at the very start or end can
// still be a whole word.
bool IsWordCharacter(const QString& text, qsizetype index) {
    return index >= 0 && index < text.size() && text[index].isLetterOrNumber();
}

}  // namespace

CRichEditCtrl::CRichEditCtrl(QWidget* parent) : QTextEdit(parent) {
    // Pointer moves reach the control with no button held too, so a
    // control can react to what lies under the pointer.
    viewport()->setMouseTracking(true);
}

int CRichEditCtrl::GetDlgCtrlID() const {
    return property(kControlIdProperty).toInt();
}

void CRichEditCtrl::SetDlgCtrlID(int id) {
    setProperty(kControlIdProperty, id);
}

long CRichEditCtrl::StreamIn(int format, EditStream& stream) {
    QByteArray bytes;
    stream.error = 0;
    if (stream.callback != nullptr) {
        std::vector<unsigned char> chunk(kStreamChunk);
        for (;;) {
            long count = 0;
            const int result = stream.callback(stream.cookie, chunk.data(), kStreamChunk, &count);
            if (result != 0) {
                stream.error = result;
                break;
            }
            if (count <= 0 || count > kStreamChunk) {
                break;
            }
            bytes.append(reinterpret_cast<const char*>(chunk.data()), count);
        }
    }
    const QString text = QString::fromUtf8(bytes);
    const RtfContent content = format == kStreamFormatRtf ? ReadRtf(text) : ReadPlainText(text);

    // Streaming in replaces the content and forgets what undo knew.
    document()->setUndoRedoEnabled(false);
    document()->clear();
    QTextOption option = document()->defaultTextOption();
    option.setTabStopDistance(content.defaultTabTwips * logicalDpiX() / 1440.0);
    document()->setDefaultTextOption(option);
    QTextCursor cursor(document());
    for (const RtfRun& run : content.runs) {
        cursor.insertText(run.text, CharFormatOf(run.format));
    }
    document()->setUndoRedoEnabled(true);
    ApplyReadableColors();
    setTextCursor(QTextCursor(document()));
    return GetTextLength();
}

void CRichEditCtrl::ApplyReadableColors() {
    // A run keeps the colour it was written in wherever that reads on the
    // control's background; elsewhere (a fixed blue on a dark palette) it
    // takes the palette's link colour, made readable if need be.
    const QColor background = palette().color(QPalette::Base);
    const QColor substitute =
        ReadableColor(palette().color(QPalette::Link), background, palette().color(QPalette::Text));
    struct Recolor {
        int position;
        int length;
        QColor color;
    };
    std::vector<Recolor> recolors;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QVariant written = fragment.charFormat().property(kWrittenColorProperty);
            if (!fragment.isValid() || !written.isValid()) {
                continue;
            }
            const QColor color = written.value<QColor>();
            const QColor shown =
                ContrastRatio(color, background) >= kReadableContrast ? color : substitute;
            if (fragment.charFormat().foreground().color() != shown) {
                recolors.push_back({fragment.position(), fragment.length(), shown});
            }
        }
    }
    if (recolors.empty()) {
        return;
    }
    // Recoloured once the walk is over: a format change splits and merges
    // the fragments walked.
    const bool undo = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    for (const Recolor& each : recolors) {
        QTextCursor cursor(document());
        cursor.setPosition(each.position);
        cursor.setPosition(each.position + each.length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(each.color);
        cursor.mergeCharFormat(format);
    }
    document()->setUndoRedoEnabled(undo);
}

void CRichEditCtrl::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        ApplyReadableColors();
    }
}

long CRichEditCtrl::FindText(unsigned flags, FindTextEx& find) {
    // The raw text holds one character for each paragraph end, which keeps string indices equal to
    // QTextCursor positions.
    const QString text = document()->toRawText();
    const qsizetype length = text.size();
    const qsizetype from = std::max<long>(0, find.range.min);
    const qsizetype to = find.range.max < 0 ? length : std::min<qsizetype>(find.range.max, length);
    if (find.text.isEmpty()) {
        return -1;
    }
    const Qt::CaseSensitivity sensitivity =
        (flags & kFindMatchCase) != 0 ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A match must end within the range. After a refused match the search resumes one character
    // later, so overlapping candidates are tried too.
    for (qsizetype at = text.indexOf(find.text, from, sensitivity);
         at >= 0 && at + find.text.size() <= to;
         at = text.indexOf(find.text, at + 1, sensitivity)) {
        const qsizetype end = at + find.text.size();
        // A whole-word search for "link" refuses the one in "links", since "s" follows it.
        if ((flags & kFindWholeWord) != 0 &&
            (IsWordCharacter(text, at - 1) || IsWordCharacter(text, end))) {
            continue;
        }
        find.found = CharRange{static_cast<long>(at), static_cast<long>(end)};
        return static_cast<long>(at);
    }
    return -1;
}

QPoint CRichEditCtrl::PosFromChar(long index) {
    LayOutForCurrentSize();
    QTextCursor cursor(document());
    // An index equal to the text length is allowed and gives the place just after the last
    // character.
    cursor.setPosition(static_cast<int>(std::clamp<long>(index, 0, GetTextLength())));
    return cursorRect(cursor).topLeft();
}

QSize CRichEditCtrl::GetTextExtent(const QString& text) const {
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QSize CRichEditCtrl::GetTextExtentAt(long index, const QString& text) {
    // The cursor after the character carries that character's format; the
    // content's formats leave unset what the control's own font gives.
    QTextCursor cursor(document());
    // For index 0 the cursor goes to position 1, just behind the first character.
    cursor.setPosition(static_cast<int>(std::clamp<long>(index + 1, 0, GetTextLength())));
    const QFont drawn = cursor.charFormat().font().resolve(document()->defaultFont());
    const QFontMetrics metrics(drawn, viewport());
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

void CRichEditCtrl::SetSingleLine(bool singleLine) {
    m_singleLine = singleLine;
    setTabChangesFocus(singleLine);
    if (singleLine) {
        setLineWrapMode(QTextEdit::NoWrap);
    }
}

void CRichEditCtrl::keyPressEvent(QKeyEvent* event) {
    if (m_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // Not a line break: the dialog's own handling of Enter.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void CRichEditCtrl::insertFromMimeData(const QMimeData* source) {
    if (!m_singleLine || source == nullptr) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // Plain text only, each run of line breaks turned into one blank.
    QString text = source->text();
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    text.replace(lineBreaks, QStringLiteral(" "));
    if (!text.isEmpty()) {
        // Inserting through the cursor replaces the current selection.
        textCursor().insertText(text);
        ensureCursorVisible();
    }
}

COLORREF CRichEditCtrl::SetBackgroundColor(bool useSystemColor, COLORREF color) {
    QPalette colours = palette();
    const COLORREF previous = ColorRefFromColor(colours.color(QPalette::Base));
    const QColor background = useSystemColor ? QApplication::palette(this).color(QPalette::Base)
                                             : ColorFromColorRef(color);
    colours.setColor(QPalette::Base, background);
    setPalette(colours);
    ApplyReadableColors();
    return previous;
}

long CRichEditCtrl::GetTextLength() const {
    // The document counts its final paragraph end too, so an empty one has a characterCount of 1
    // and a length of 0.
    return static_cast<long>(document()->characterCount() - 1);
}

void CRichEditCtrl::LayOutForCurrentSize() {
    if (isVisible()) {
        return;  // a shown control keeps its own layout up to date
    }
    // A control sized but not yet shown has its resize still pending: its
    // text area keeps the size it was made with, and the text is not laid
    // out at all, so every character would stand at (0, 0).
    if (testAttribute(Qt::WA_PendingResizeEvent)) {
        // The flag marks a resize that Qt would deliver on show. It is cleared because that event
        // is now sent by hand, at once, so that the text area has its width before the layout
        // below.
        setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent resize(size(), QSize());
        QCoreApplication::sendEvent(this, &resize);
    }
    // Setting the wrap width lays the text out again for the text area's
    // width, shown or not.
    setLineWrapColumnOrWidth(lineWrapColumnOrWidth());
}
