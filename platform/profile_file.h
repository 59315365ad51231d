// INI settings files with the semantics of the Windows private-profile calls:
// section and key names compare case-insensitively, a missing key gives the
// caller's default, text is cut to the caller's buffer, integers are read as
// decimal, a write replaces the value in place and creates the file, the
// section or the key when missing, and every other line is kept as it was.
// Files written on Windows (CR LF, UTF-8 byte-order mark) read the same.
//
// Every write lands atomically: a temporary file in the same folder is
// written, flushed and renamed over the old one, so a crash at any moment
// leaves either the old or the new file.
#pragma once

#include <string>
#include <vector>

// Reads value of key in section into buffer (size bytes, at most size - 1
// characters, always terminated). Returns the number of characters copied.
int GetProfileText(const char* section, const char* key, const char* defaultText,
                   char* buffer, int size, const char* path);

// Reads an integer value as decimal; a missing key or a file that cannot be
// read gives defaultValue.
int GetProfileInt(const char* section, const char* key, int defaultValue, const char* path);

// Writes one value. Returns false (and leaves the file as it was) when the
// file cannot be written.
bool WriteProfileText(const char* section, const char* key, const char* value,
                      const char* path);

// A settings file held in memory: many writes, then one atomic save.
// Reading and writing through it gives exactly what the same sequence of
// single calls above would have given.
class CProfileFile {
public:
    // Loads path; a missing or unreadable file reads as empty.
    explicit CProfileFile(std::string path);

    bool GetText(const char* section, const char* key, std::string& value) const;
    void SetText(const char* section, const char* key, const char* value);
    // Writes the file atomically; false when it could not be written.
    bool Save() const;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::string> m_lines;  // without line ends
    bool m_hadBom = false;
    bool m_crlf = false;  // the file used CR LF line ends
};

// True when a file exists at path (it is neither opened for use nor created).
bool FileExists(const char* path);
