// INI settings files with the semantics of the Windows private-profile calls:
// section and key names compare case-insensitively, a missing key gives the
// caller's default, text is cut to the caller's buffer, integers are read as
// decimal, a write replaces the value in place and creates the file, the
// section or the key when missing, and every other line is kept as it was.
// Files written on Windows (CR LF, UTF-8 byte-order mark) read the same, and
// keep their line ends and byte-order mark when written.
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
// Every write lands atomically: a temporary file in the same folder is
// written, synced and renamed over the old one, so a crash at any moment
// leaves either the old or the new file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A settings file held in memory: many writes, then one atomic save.
// Reading and writing through it gives exactly what the same sequence of
// single calls above would have given.
class CProfileFile {
public:
    // Loads path; a missing or unreadable file reads as empty.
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
    // Writes the file atomically; false when it could not be written. A file
    // that exists but could not be read is never replaced.
    bool Save() const;

    const std::string& Path() const { return m_path; }

private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\n", "\r\n", or "" for a last line without one
    };
    static constexpr size_t kNone = static_cast<size_t>(-1);

    size_t FindSection(std::string_view section) const;
    size_t FindKey(size_t sectionLine, std::string_view key) const;
    void InsertLine(size_t at, std::string text);

    std::string m_path;
    std::vector<Line> m_lines;
    std::string m_newline = "\n";  // the file's own line end, for new lines
    bool m_hadBom = false;
    bool m_unreadable = false;
};

// True when a file exists at path (it is neither opened for use nor created).
bool FileExists(const char* path);
