// SPDX-License-Identifier: MIT
// INI settings files with the semantics of the Windows private-profile calls:
// section and key names compare case-insensitively, a missing key gives the
// caller's default, text is cut to the caller's buffer, integers are read as
// decimal, a write replaces the value in place and creates the file, the
// section or the key when missing, and every other line is kept as it was.
// Files written on Windows (CR LF, UTF-8 byte-order mark, UTF-16LE with its
// byte-order mark) and by old Mac editors (CR alone) read the same: LF, CR
// LF and a bare CR all end a line. Each line keeps its line end, and the
// file its byte-order mark and encoding, when written; a new line gets the
// file's first line end. Values are bytes: a value in any other encoding
// (Windows-1252, say) reads and writes back byte for byte.
//
// Reading: blanks around names and values are dropped, and one pair of
// matching quotes (" or ') around a value is removed. Where a section or a
// key appears twice, the first one counts. Lines that are neither a section
// header nor "key=value" (comments, garbage, binary bytes) are never matched
// and are kept byte for byte.
//
// Writing: a value that would not read back as written (blanks at its ends,
// or enclosed in quotes) is written in double quotes; a line break in a value
// becomes a blank, so a value can never add lines to the file.
//
// Every write goes through WriteWholeFileAtomically (platform/whole_file.h):
// atomic where the folder is writable, in place where only the file is; a
// save that would change nothing writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings_folder.h"

// Reads value of key in section into buffer (size bytes, at most size - 1
// characters, always terminated). Returns the number of characters copied.
int GetProfileText(const char* section, const char* key, const char* defaultText, char* buffer,
                   int size, const char* path);

// Reads an integer value as decimal; a missing key or a file that cannot be
// read gives defaultValue.
int GetProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Writes one value. Returns false (and leaves the file as it was) when the
// file cannot be written.
bool WriteProfileText(const char* section, const char* key, const char* value, const char* path);

// The largest settings file read (platform/settings_folder.h): anything
// larger is refused as if it could not be read (and is never replaced), so
// a load never takes more than a small multiple of this in memory.
constexpr std::uint64_t kMaxProfileFileSize = kMaxSettingsFileSize;

// A settings file held in memory: many writes, then one save.
// Reading and writing through it gives exactly what the same sequence of
// single calls above would have given.
class CProfileFile {
public:
    // Loads path; a missing or unreadable file reads as empty, and so does
    // one larger than kMaxProfileFileSize.
    explicit CProfileFile(std::string path);

    bool GetText(const char* section, const char* key, std::string& value) const;
    // The value as a decimal integer: an optional sign and the digits that
    // follow, anything after them ignored; a value without digits reads 0,
    // one beyond the int range the nearest int. A missing key or an empty
    // value gives defaultValue.
    int GetInt(const char* section, const char* key, int defaultValue) const;
    void SetText(const char* section, const char* key, const char* value);
    // Removes the key from the section (every line of it, so that no later
    // duplicate comes to light); nothing when there is none.
    void DeleteKey(const char* section, const char* key);
    // Writes the file; false when it could not be written. A file that
    // exists but could not be read is never replaced, and a file larger
    // than kMaxProfileFileSize is never written.
    bool Save() const;

    const std::string& Path() const { return m_path; }
    // The file was larger than kMaxProfileFileSize (and is read as empty).
    bool TooLarge() const { return m_tooLarge; }

private:
    enum class LineEnd : std::uint8_t { None, Lf, CrLf, Cr };  // None: a last line without one
    // A line is a piece of m_text, so that a file of short lines takes little
    // more memory than its bytes. A line that is changed gets its new text
    // appended to m_text.
    struct Line {
        std::uint32_t start = 0;        // where its text begins in m_text
        std::uint32_t length : 30 = 0;  // without its line end
        LineEnd end : 2 = LineEnd::None;
    };
    static constexpr std::uint32_t kLengthMask = (1u << 30) - 1;
    static constexpr size_t kNone = static_cast<size_t>(-1);

    std::string_view Text(size_t line) const {
        return std::string_view(m_text).substr(m_lines[line].start, m_lines[line].length);
    }
    Line Append(std::string_view text, LineEnd end);
    size_t FindSection(std::string_view section) const;
    size_t FindKey(size_t sectionLine, std::string_view key) const;
    void InsertLine(size_t at, const std::string& text);

    std::string m_path;
    std::string m_text;
    std::vector<Line> m_lines;
    LineEnd m_newline = LineEnd::Lf;  // the file's own line end, for new lines
    bool m_hadBom = false;
    bool m_utf16 = false;     // read from UTF-16LE, written back so
    std::string m_strayByte;  // an odd last byte of a UTF-16LE file, kept
    bool m_unreadable = false;
    bool m_tooLarge = false;
};

// True when a regular file exists at path (it is neither opened for use nor
// created). A folder, a pipe, a device or a socket is no settings file.
bool FileExists(const char* path);
