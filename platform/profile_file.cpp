// SPDX-License-Identifier: MIT
#include "platform/profile_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/ascii_case.h"
#include "platform/whole_file.h"

namespace {

// Parses a settings file into one text buffer and a list of lines that point into it, and does
// every lookup, edit and save through that list. The constructor does the reading and decoding; a
// lookup finds the section's header line first, then scans the lines below it for the key. Edits
// change memory only, and Save rebuilds the file's bytes in the order of m_lines, restoring the
// encoding noted at load. GetProfileText, GetProfileInt and WriteProfileText wrap a CProfileFile
// that lives for a single call, so each of them parses the whole file again.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16ByteOrderMark = "\xFF\xFE";

// Surrogate values are encoded like any other: 0xD800 takes the three-byte branch and gives ED A0
// 80. Utf16LeToUtf8 relies on this for units without a partner.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16LE code units as UTF-8. A surrogate without its partner becomes the
// three-byte form of its own value, so that writing back gives the same
// units again.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    auto unitAt = [&](size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    // An odd last byte is not converted here; the constructor keeps it in m_strayByte.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = unitAt(i);
        // The second unit is looked at only when both its bytes are there, so a high surrogate at
        // the very end counts as unpaired.
        if (IsHighSurrogate(unit) && i + 3 < bytes.size() && IsLowSurrogate(unitAt(i + 2))) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            i += 2;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

void AppendUtf16Le(std::string& out, char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// The reverse of Utf16LeToUtf8. A byte that starts no well-formed sequence
// (a value that came in another encoding) is taken as the character of the
// same number, as in Latin-1.
std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // Stays 0 for bytes that can start no sequence (80 to C1 and F5 to FF), which makes
        // wellFormed false below.
        size_t length = 0;
        char32_t c = 0;
        // The smallest value that needs this length. E0 80 80 decodes to 0, below 0x800, so this
        // overlong form is refused and its bytes are taken one by one.
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
            least = 0x10000;
        }
        bool wellFormed = length > 0 && i + length <= text.size();
        for (size_t k = 1; wellFormed && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            wellFormed = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Values from 0xD800 to 0xDFFF pass, unlike in strict UTF-8. Refusing them would turn a
        // lone surrogate from the file into three units on the way back.
        wellFormed = wellFormed && c >= least && c <= 0x10FFFF;
        if (!wellFormed) {
            AppendUtf16Le(out, lead);
            // Only the lead byte is used up, so decoding resumes at the very next one: E9 followed
            // by "x" gives the units 00E9 and 0078.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            AppendUtf16Le(out, 0xD800 + ((c - 0x10000) >> 10));
            AppendUtf16Le(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            AppendUtf16Le(out, c);
        }
        i += length;
    }
    return out;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

bool IsEnclosedInQuotes(std::string_view text) {
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// The name of a section header line ("[name]", blanks allowed around both);
// false for any other line, "[name" without its closing bracket included.
bool ParseSectionHeader(std::string_view text, std::string_view& name) {
    text = Trim(text);
    if (text.empty() || text.front() != '[') {
        return false;
    }
    text.remove_prefix(1);
    // The first closing bracket ends the name and whatever follows it is ignored, so "[a] x" is
    // the header of section "a".
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
        return false;
    }
    name = Trim(text.substr(0, close));
    return true;
}

// key and value are views into the line that was parsed, so they must not be used after m_text has
// grown.
struct KeyLine {
    std::string_view key;
    std::string_view value;  // blanks and one pair of quotes removed
    size_t valueStart = 0;   // where the value begins in the line
};

// A "key=value" line; false for headers, comments (";") and anything else.
bool ParseKeyLine(std::string_view text, KeyLine& line) {
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() == '[' || trimmed.front() == ';') {
        return false;
    }
    // The search runs on text rather than on trimmed, because SetText cuts the untrimmed line at
    // valueStart. The first equals sign splits the line, so "a=b=c" has the value "b=c".
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return false;
    }
    line.key = Trim(text.substr(0, equals));
    line.valueStart = equals + 1;
    while (line.valueStart < text.size() && IsBlank(text[line.valueStart])) {
        ++line.valueStart;
    }
    line.value = Trim(text.substr(line.valueStart));
    if (IsEnclosedInQuotes(line.value)) {
        line.value = line.value.substr(1, line.value.size() - 2);
    }
    return true;
}

// A name or value on one line: a line break would start a new line in the
// file, so it becomes a blank.
std::string OneLine(const char* text) {
    std::string result = text != nullptr ? text : "";
    std::replace_if(
        result.begin(), result.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return result;
}

// A value as written to the file, such that reading it gives it back.
std::string EncodeValue(const char* value) {
    std::string text = OneLine(value);
    const bool blankAtEnd = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    // ParseKeyLine removes one pair of quotes, so a value that already has a pair gets a second
    // one around it. A lone quote character is written bare, since reading leaves it alone.
    if (blankAtEnd || IsEnclosedInQuotes(text)) {
        return '"' + text + '"';
    }
    return text;
}

int ParseDecimal(std::string_view text) {
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // The cap is one above INT_MAX so that "-2147483648" can still reach INT_MIN. Capping at
        // each digit also keeps a long row of digits from overflowing value.
        value = std::min(value * 10 + (text[at] - '0'), static_cast<long long>(INT_MAX) + 1);
    }
    if (negative) {
        value = -value;
    }
    return static_cast<int>(
        std::clamp(value, static_cast<long long>(INT_MIN), static_cast<long long>(INT_MAX)));
}

}  // namespace

CProfileFile::CProfileFile(std::string path) : m_path(std::move(path)) {
    std::string bytes;
    const FileReadResult read = ReadWholeFile(m_path, bytes, kMaxProfileFileSize);
    // A missing file does not end here: it goes on with empty bytes and no lines, and Save may
    // then create it. m_unreadable is what makes Save refuse.
    if (read == FileReadResult::Failed || read == FileReadResult::TooLarge) {
        m_unreadable = true;
        m_tooLarge = read == FileReadResult::TooLarge;
        return;
    }
    size_t at = 0;
    if (std::string_view(bytes).starts_with(kUtf16ByteOrderMark)) {
        m_utf16 = true;
        const std::string_view units = std::string_view(bytes).substr(kUtf16ByteOrderMark.size());
        if (units.size() % 2 != 0) {
            m_strayByte = units.back();
        }
        m_text = Utf16LeToUtf8(units);
        // Frees the raw bytes before the line list is built, which clear() need not do. units
        // points into them and must not be used from here on.
        std::string().swap(bytes);
    } else {
        m_text = std::move(bytes);
        if (std::string_view(m_text).starts_with(kByteOrderMark)) {
            m_hadBom = true;
            // The mark stays in m_text, but the first line starts after it. Otherwise a header on
            // the first line would not be recognised.
            at = kByteOrderMark.size();
        }
    }
    // LF, CR LF and a bare CR each end a line.
    const auto isEnd = [](char c) { return c == '\n' || c == '\r'; };
    // An upper bound, as CR LF counts twice; the extra one is for a last line without a line end.
    // The list therefore never grows while the file is split.
    m_lines.reserve(static_cast<size_t>(std::count_if(m_text.begin(), m_text.end(), isEnd)) + 1);
    bool newlineSeen = false;
    while (at < m_text.size()) {
        size_t stop = at;
        while (stop < m_text.size() && !isEnd(m_text[stop])) {
            ++stop;
        }
        Line line{static_cast<std::uint32_t>(at),
                  static_cast<std::uint32_t>(stop - at) & kLengthMask, LineEnd::None};
        at = stop;
        if (at < m_text.size()) {
            if (m_text[at] == '\n') {
                line.end = LineEnd::Lf;
                at += 1;
            } else if (at + 1 < m_text.size() && m_text[at + 1] == '\n') {
                line.end = LineEnd::CrLf;
                at += 2;
            } else {
                line.end = LineEnd::Cr;
                at += 1;
            }
            if (!newlineSeen) {
                m_newline = line.end;
                newlineSeen = true;
            }
        }
        m_lines.push_back(line);
    }
}

// May move m_text, so views obtained from Text() are invalid afterwards. The start offsets in
// m_lines stay right, because text is only added at the end; replaced text remains in the buffer
// but no line refers to it.
CProfileFile::Line CProfileFile::Append(std::string_view text, LineEnd end) {
    const Line line{static_cast<std::uint32_t>(m_text.size()),
                    static_cast<std::uint32_t>(text.size()) & kLengthMask, end};
    m_text += text;
    return line;
}

size_t CProfileFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view name;
        if (ParseSectionHeader(Text(i), name) && EqualsNoCase(name, section)) {
            return i;
        }
    }
    return kNone;
}

size_t CProfileFile::FindKey(size_t sectionLine, std::string_view key) const {
    for (size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        std::string_view header;
        // The next header ends the search, even one that repeats the same section name, so keys
        // under a repeated section are not found.
        if (ParseSectionHeader(Text(i), header)) {
            break;
        }
        KeyLine line;
        if (ParseKeyLine(Text(i), line) && EqualsNoCase(line.key, key)) {
            return i;
        }
    }
    return kNone;
}

void CProfileFile::InsertLine(size_t at, const std::string& text) {
    // Without this, a new line after an unterminated last line would be joined to it in the saved
    // file.
    if (at > 0 && m_lines[at - 1].end == LineEnd::None) {
        m_lines[at - 1].end = m_newline;
    }
    const Line line = Append(text, m_newline);
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

// value is left untouched when false is returned. A key that is present with nothing after its
// equals sign returns true and an empty value.
bool CProfileFile::GetText(const char* section, const char* key, std::string& value) const {
    if (section == nullptr || key == nullptr) {
        return false;
    }
    const size_t sectionLine = FindSection(section);
    if (sectionLine == kNone) {
        return false;
    }
    const size_t keyLine = FindKey(sectionLine, key);
    if (keyLine == kNone) {
        return false;
    }
    KeyLine line;
    ParseKeyLine(Text(keyLine), line);
    value = line.value;
    return true;
}

int CProfileFile::GetInt(const char* section, const char* key, int defaultValue) const {
    std::string value;
    if (!GetText(section, key, value) || value.empty()) {
        return defaultValue;
    }
    return ParseDecimal(value);
}

void CProfileFile::DeleteKey(const char* section, const char* key) {
    if (section == nullptr || key == nullptr) {
        return;
    }
    // Names pass through OneLine as in SetText, so a name given with a line break finds the key
    // that SetText wrote for it.
    const size_t sectionLine = FindSection(OneLine(section));
    if (sectionLine == kNone) {
        return;
    }
    const std::string keyName = OneLine(key);
    // Each search starts again from the header, whose index stays valid because only lines below
    // it are erased.
    for (size_t keyLine = FindKey(sectionLine, keyName); keyLine != kNone;
         keyLine = FindKey(sectionLine, keyName)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(keyLine));
    }
}

void CProfileFile::SetText(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) {
        return;
    }
    const std::string sectionName = OneLine(section);
    const std::string keyName = OneLine(key);
    // A null value is encoded as empty text, so the key stays with nothing after its equals sign;
    // removing it takes DeleteKey.
    const std::string encoded = EncodeValue(value);

    const size_t sectionLine = FindSection(sectionName);
    if (sectionLine == kNone) {
        InsertLine(m_lines.size(), "[" + sectionName + "]");
        InsertLine(m_lines.size(), keyName + "=" + encoded);
        return;
    }
    const size_t keyLine = FindKey(sectionLine, keyName);
    if (keyLine != kNone) {
        KeyLine line;
        ParseKeyLine(Text(keyLine), line);
        // The raw text is compared as well, since line.value has lost its quotes and trailing
        // blanks: a line holding "80" in quotes is rewritten when the new value is a bare 80.
        if (line.value == encoded && Text(keyLine).substr(line.valueStart) == encoded) {
            return;  // already so: nothing appended
        }
        // Keeps the key's spelling and the spacing around the equals sign: for "Width = 80"
        // valueStart is 8, so "Width = " is kept. The copy is made before Append can move m_text.
        const std::string text = std::string(Text(keyLine).substr(0, line.valueStart)) + encoded;
        m_lines[keyLine] = Append(text, m_lines[keyLine].end);
        return;
    }
    // A new key goes after the section's last key, so that comments and
    // blank lines leading into the next section stay with that section.
    size_t last = sectionLine;
    for (size_t i = sectionLine + 1; i < m_lines.size(); ++i) {
        std::string_view header;
        if (ParseSectionHeader(Text(i), header)) {
            break;
        }
        KeyLine line;
        if (ParseKeyLine(Text(i), line)) {
            last = i;
        }
    }
    // With the lines "[a]", "x=1", an empty one and "[b]", last is 1 and the new key goes in at
    // index 2. A section without keys gets it right below its header.
    InsertLine(last + 1, keyName + "=" + encoded);
}

bool CProfileFile::Save() const {
    if (m_unreadable) {
        return false;
    }
    std::string bytes;
    if (m_hadBom) {
        bytes += kByteOrderMark;
    }
    bytes.reserve(m_text.size() + m_lines.size());
    for (size_t i = 0; i < m_lines.size(); ++i) {
        bytes += Text(i);
        switch (m_lines[i].end) {
            case LineEnd::None:
                break;
            case LineEnd::Lf:
                bytes += '\n';
                break;
            case LineEnd::CrLf:
                bytes += "\r\n";
                break;
            case LineEnd::Cr:
                bytes += '\r';
                break;
        }
    }
    if (m_utf16) {
        // The conversion must come before the size check, as each ASCII character takes two bytes
        // in UTF-16LE. The stray byte goes last, where it stood, so that it shifts no unit.
        bytes = std::string(kUtf16ByteOrderMark) + Utf8ToUtf16Le(bytes) + m_strayByte;
    }
    // A file too large to be read again is not written.
    if (bytes.size() > kMaxProfileFileSize) {
        return false;
    }
    return WriteWholeFileAtomically(m_path, bytes);
}

int GetProfileText(const char* section, const char* key, const char* defaultText, char* buffer,
                   int size, const char* path) {
    if (buffer == nullptr || size <= 0) {
        return 0;
    }
    std::string value;
    if (path == nullptr || !CProfileFile(path).GetText(section, key, value)) {
        value = defaultText != nullptr ? defaultText : "";
    }
    // Stops at the first zero byte a value may hold, so the returned count matches what strlen
    // gives for buffer. With size 4, "hello" is copied as "hel" and 3 is returned.
    const size_t length =
        std::min(strnlen(value.c_str(), value.size()), static_cast<size_t>(size - 1));
    std::memcpy(buffer, value.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

int GetProfileInt(const char* section, const char* key, int defaultValue, const char* path) {
    if (path == nullptr) {
        return defaultValue;
    }
    return CProfileFile(path).GetInt(section, key, defaultValue);
}

bool WriteProfileText(const char* section, const char* key, const char* value, const char* path) {
    if (section == nullptr || key == nullptr || path == nullptr) {
        return false;
    }
    CProfileFile file(path);
    file.SetText(section, key, value);
    return file.Save();
}

bool FileExists(const char* path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one.
    return path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
}
