// SPDX-License-Identifier: MIT
#include "linkedit/rtf_reader.h"

#include <QColor>

#include <algorithm>
#include <climits>
#include <map>

namespace {

// Windows-1252 for the bytes 0x80 to 0x9F; the rest of the code page is
// Latin-1. The five unassigned bytes keep their own value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// For 0x93 the table index is 0x13, which holds 0x201C, the left double quotation mark. Bytes
// outside 0x80 to 0x9F have the same value in Unicode.
QChar FromCp1252(int byte) {
    if (byte >= 0x80 && byte <= 0x9F) {
        return QChar(kCp1252High[byte - 0x80]);
    }
    return QChar(static_cast<char16_t>(byte));
}

// Destinations whose text is never body text.
constexpr const char* kSkippedDestinations[] = {
    "stylesheet",        "info",     "pict",    "header",  "headerl",
    "headerr",           "headerf",  "footer",  "footerl", "footerr",
    "footerf",           "footnote", "object",  "fldinst", "listtable",
    "listoverridetable", "revtbl",   "rsidtbl", "filetbl", "xmlnstbl"};

constexpr int kDefaultHalfPoints = 24;  // 12 points, what \plain restores
constexpr int kMaxHalfPoints = 3276;    // 1638 points

// Where the text of a group goes: into the shown runs, into a font name, into the colour table,
// where only the ";" counts, or nowhere.
enum class Destination { kBody, kFontTable, kColorTable, kSkip };

// Character formatting as the control words set it, kept as table numbers that Resolve turns into
// a font and colour when text arrives.
struct CharState {
    int font = -1;  // -1: the default font (\deff)
    int halfPoints = kDefaultHalfPoints;
    int color = -1;  // -1: automatic
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// What an opening brace copies and a closing brace drops again. The copy passes the destination
// down too, so groups nested in a skipped one start out skipped as well.
struct GroupState {
    Destination destination = Destination::kBody;
    CharState chars;
};

struct FontEntry {
    QString name;
    RtfFontFamily family = RtfFontFamily::kNil;
};

bool IsAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

int HexValue(QChar c) {
    if (IsAsciiDigit(c)) {
        return c.unicode() - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c.unicode() - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c.unicode() - u'A' + 10;
    }
    return -1;
}

// Reads RTF in one pass, character by character. Parse handles braces and goes through ReadControl
// to Word for control words and ReadSymbol for symbols; these change the top GroupState or send
// characters to Text, which routes them by the group's destination. Fonts and colours collect in
// members outside the group stack, so the tables outlive their groups, and body text picks them up
// as it is appended. The tables must therefore precede the text that uses them. An object serves
// for one Parse, as that moves the content out.
class RtfParser {
public:
    explicit RtfParser(QStringView rtf) : m_rtf(rtf) {}

    // m_rtf begins with "{": that group is the document. The stack never
    // drops below it, and reading ends when it closes.
    RtfContent Parse() {
        m_groups.push_back(GroupState{});
        m_pos = 1;
        while (m_pos < m_rtf.size()) {
            const QChar c = m_rtf[m_pos++];
            if (c == u'{') {
                m_groups.push_back(m_groups.back());
            } else if (c == u'}') {
                CloseGroup();
                if (m_groups.empty()) {
                    break;
                }
            } else if (c == u'\\') {
                ReadControl();
            } else if (c != u'\r' && c != u'\n' && c != u'\0') {
                // Bare line breaks are only layout of the RTF source; \par makes the shown ones.
                Text(c);
            }
        }
        return std::move(m_content);
    }

private:
    GroupState& Group() { return m_groups.back(); }

    void CloseGroup() {
        if (Group().destination == Destination::kFontTable) {
            // A last font entry may lack its ";", so it is stored before the group goes.
            CommitFont();
        }
        m_groups.pop_back();
    }

    // Called with m_pos just after the backslash. A non-letter is a one-character symbol;
    // otherwise the word is the run of letters that follows, with an optional signed number and
    // one blank, so "\fs20 " gives "fs" and 20.
    void ReadControl() {
        if (m_pos >= m_rtf.size()) {
            return;
        }
        const QChar first = m_rtf[m_pos];
        if (!IsAsciiLetter(first)) {
            ++m_pos;
            ReadSymbol(first);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_rtf.size() && IsAsciiLetter(m_rtf[m_pos])) {
            ++m_pos;
        }
        const QString word = m_rtf.mid(start, m_pos - start).toString();
        std::optional<int> parameter;
        // A "-" belongs to the word only if a digit follows; otherwise it stays in the text.
        const bool negative =
            m_pos + 1 < m_rtf.size() && m_rtf[m_pos] == u'-' && IsAsciiDigit(m_rtf[m_pos + 1]);
        if (negative) {
            ++m_pos;
        }
        if (m_pos < m_rtf.size() && IsAsciiDigit(m_rtf[m_pos])) {
            long long value = 0;
            while (m_pos < m_rtf.size() && IsAsciiDigit(m_rtf[m_pos])) {
                value = std::min<long long>(value * 10 + (m_rtf[m_pos].unicode() - u'0'), INT_MAX);
                ++m_pos;
            }
            parameter = static_cast<int>(negative ? -value : value);
        }
        // A blank after a control word belongs to it.
        if (m_pos < m_rtf.size() && m_rtf[m_pos] == u' ') {
            ++m_pos;
        }
        Word(word, parameter);
    }

    void ReadSymbol(QChar symbol) {
        switch (symbol.unicode()) {
            case u'\\':
            case u'{':
            case u'}':
                Text(symbol);
                break;
            case u'\'': {
                int value = 0;
                int digits = 0;
                // Up to two hex digits are taken: "\'e9" gives 14 * 16 + 9 = 233, an "é". Without
                // a digit the escape shows nothing.
                while (digits < 2 && m_pos < m_rtf.size() && HexValue(m_rtf[m_pos]) >= 0) {
                    value = value * 16 + HexValue(m_rtf[m_pos++]);
                    ++digits;
                }
                if (digits > 0) {
                    Text(FromCp1252(value));
                }
                break;
            }
            case u'~':
                Text(QChar(0x00A0));
                break;
            case u'-':
                Text(QChar(0x00AD));
                break;
            case u'_':
                Text(QChar(0x2011));
                break;
            case u'*':
                // Marks an optional destination, whose text is skipped. A later \fonttbl or
                // \colortbl in the same group would set the destination anew.
                Group().destination = Destination::kSkip;
                break;
            case u'\r':
            case u'\n':
                // A backslash before a line break acts as \par. Of "\r\n" the second character is
                // then dropped by Parse, leaving one break.
                Text(u'\n');
                break;
            default:
                break;  // unknown control symbols show nothing
        }
    }

    // Applies one control word to the current group. Branch order matters: words tested before the
    // font table branch are handled in any destination, and inside a font table the remaining ones
    // are looked at only as font families.
    void Word(const QString& word, std::optional<int> parameter) {
        // A switch word without a number turns on: "\b" is bold, "\b0" is not.
        const int value = parameter.value_or(1);
        CharState& chars = Group().chars;
        if (word == u"par") {
            Text(u'\n');
        } else if (word == u"line") {
            Text(QChar(0x2028));
        } else if (word == u"tab") {
            Text(u'\t');
        } else if (word == u"plain") {
            // Drops the font and size as well, which is why the link snippet repeats \f2 and \fs20
            // after each \plain.
            chars = CharState{};
        } else if (word == u"f") {
            FontWord(parameter.value_or(0));
        } else if (word == u"fs") {
            const int halfPoints = parameter.value_or(kDefaultHalfPoints);
            // Sizes are in half points, so 20 means 10 points. Zero or less falls back to the
            // default.
            chars.halfPoints =
                halfPoints > 0 ? std::min(halfPoints, kMaxHalfPoints) : kDefaultHalfPoints;
        } else if (word == u"cf") {
            chars.color = parameter.value_or(0);
        } else if (word == u"b") {
            chars.bold = value != 0;
        } else if (word == u"i") {
            chars.italic = value != 0;
        } else if (word == u"ul") {
            chars.underline = value != 0;
        } else if (word == u"ulnone") {
            chars.underline = false;
        } else if (word == u"deff") {
            m_defaultFont = parameter.value_or(0);
        } else if (word == u"deftab") {
            if (parameter && *parameter > 0) {
                m_content.defaultTabTwips = *parameter;
            }
        } else if (word == u"fonttbl") {
            Group().destination = Destination::kFontTable;
        } else if (word == u"colortbl") {
            Group().destination = Destination::kColorTable;
            m_colors.clear();
        } else if (word == u"red" || word == u"green" || word == u"blue") {
            ColorComponent(word, parameter.value_or(0));
        } else if (word == u"bin") {
            // Binary data: skip its bytes whatever they hold.
            m_pos = std::min<qsizetype>(m_rtf.size(), m_pos + std::max(0, parameter.value_or(0)));
        } else if (Group().destination == Destination::kFontTable) {
            FontTableWord(word);
        } else if (IsSkippedDestination(word)) {
            Group().destination = Destination::kSkip;
        }
        // Every other word (\rtf, \ansi, \pard, \deflang, ...) changes
        // nothing that is shown.
    }

    static bool IsSkippedDestination(const QString& word) {
        return std::any_of(std::begin(kSkippedDestinations), std::end(kSkippedDestinations),
                           [&](const char* name) { return word == QLatin1String(name); });
    }

    // Inside a font table \f opens a new entry and first stores the one before; elsewhere it
    // selects the font for the group's text.
    void FontWord(int number) {
        if (Group().destination == Destination::kFontTable) {
            CommitFont();
            m_pendingFontNumber = number;
            m_pendingFont = FontEntry{};
        } else {
            Group().chars.font = number;
        }
    }

    void FontTableWord(const QString& word) {
        static const std::map<QString, RtfFontFamily> families = {
            {QStringLiteral("fnil"), RtfFontFamily::kNil},
            {QStringLiteral("froman"), RtfFontFamily::kRoman},
            {QStringLiteral("fswiss"), RtfFontFamily::kSwiss},
            {QStringLiteral("fmodern"), RtfFontFamily::kModern},
            {QStringLiteral("fscript"), RtfFontFamily::kScript},
            {QStringLiteral("fdecor"), RtfFontFamily::kDecor},
            {QStringLiteral("ftech"), RtfFontFamily::kTech},
        };
        if (const auto family = families.find(word); family != families.end()) {
            m_pendingFont.family = family->second;
        }
    }

    // Stores the pending entry unless none is open or its name is blank, then resets it. A second
    // call therefore changes nothing: in "{\f3\fswiss Arial;}" the ";" stores the font and the
    // closing brace finds none pending.
    void CommitFont() {
        const QString name = m_pendingFont.name.trimmed();
        if (m_pendingFontNumber >= 0 && !name.isEmpty()) {
            m_fonts[m_pendingFontNumber] = FontEntry{name, m_pendingFont.family};
        }
        m_pendingFontNumber = -1;
        m_pendingFont = FontEntry{};
    }

    void ColorComponent(const QString& word, int value) {
        if (Group().destination != Destination::kColorTable) {
            return;
        }
        const int component = std::clamp(value, 0, 255);
        // The first component of an entry starts from black, so those not given count as 0.
        QColor color = m_pendingColor.value_or(QColor(0, 0, 0));
        if (word == u"red") {
            color.setRed(component);
        } else if (word == u"green") {
            color.setGreen(component);
        } else {
            color.setBlue(component);
        }
        m_pendingColor = color;
    }

    void Text(QChar c) {
        switch (Group().destination) {
            case Destination::kBody:
                Append(c);
                break;
            case Destination::kFontTable:
                if (c == u';') {
                    CommitFont();
                } else if (m_pendingFontNumber >= 0) {
                    m_pendingFont.name += c;
                }
                break;
            case Destination::kColorTable:
                if (c == u';') {
                    // An entry without components is the automatic colour.
                    m_colors.push_back(m_pendingColor ? std::optional<QRgb>(m_pendingColor->rgb())
                                                      : std::nullopt);
                    m_pendingColor.reset();
                }
                break;
            case Destination::kSkip:
                break;
        }
    }

    // Grows the last run while the format stays equal, so a run is a longest stretch of one format
    // and a group that changes nothing causes no split.
    void Append(QChar c) {
        RtfCharFormat format = Resolve(Group().chars);
        if (m_content.runs.empty() || !(m_content.runs.back().format == format)) {
            m_content.runs.push_back(RtfRun{QString(), std::move(format)});
        }
        m_content.runs.back().text += c;
    }

    // Looks the numbers up at the moment a character is appended. A font or colour number that is
    // not in its table leaves the matching fields at their defaults.
    RtfCharFormat Resolve(const CharState& chars) const {
        RtfCharFormat format;
        const int number = chars.font >= 0 ? chars.font : m_defaultFont;
        if (const auto font = m_fonts.find(number); font != m_fonts.end()) {
            format.fontName = font->second.name;
            format.fontFamily = font->second.family;
        }
        format.halfPoints = chars.halfPoints;
        if (chars.color >= 0 && chars.color < static_cast<int>(m_colors.size())) {
            format.color = m_colors[static_cast<std::size_t>(chars.color)];
        }
        format.bold = chars.bold;
        format.italic = chars.italic;
        format.underline = chars.underline;
        return format;
    }

    QStringView m_rtf;
    qsizetype m_pos = 0;
    std::vector<GroupState> m_groups;
    RtfContent m_content;
    int m_defaultFont = 0;
    std::map<int, FontEntry> m_fonts;
    int m_pendingFontNumber = -1;
    FontEntry m_pendingFont;
    std::vector<std::optional<QRgb>> m_colors;
    // Empty until the current entry names a component, which tells black from automatic.
    std::optional<QColor> m_pendingColor;
};

}  // namespace

QString RtfContent::PlainText() const {
    QString text;
    for (const RtfRun& run : runs) {
        text += run.text;
    }
    return text;
}

RtfContent ReadRtf(QStringView rtf) {
    // Input without this start is shown as plain text. The check also guarantees the leading brace
    // that Parse steps over.
    if (!rtf.startsWith(u"{\\rtf")) {
        return ReadPlainText(rtf);
    }
    return RtfParser(rtf).Parse();
}

RtfContent ReadPlainText(QStringView text) {
    QString shown = text.toString();
    // Pairs go first; replacing a lone "\r" first would turn each pair into two breaks.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(u'\r', u'\n');
    RtfContent content;
    if (!shown.isEmpty()) {
        content.runs.push_back(RtfRun{shown, RtfCharFormat{}});
    }
    return content;
}
