// SPDX-License-Identifier: MIT
// Writes the page text into the caller's buffer line by line: runs of
// blanks made one, a tab between table cells, a line that is blank or that
// the ignore-lines expression matches taken back as it ends, and bytes that
// are not UTF-8 read as Windows-1252.
#pragma once

#include <cstddef>
#include <string>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

class CTextWriter {
public:
    // capacity counts the NUL the caller puts after the text.
    CTextWriter(char* buffer, unsigned capacity, const pcre2_real_code_8* ignore);
    ~CTextWriter();
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;

    // Text of the page, UTF-8 (any byte that is not is read as
    // Windows-1252). In pre, blanks are kept and a line feed ends the line.
    void Text(const unsigned char* text, std::size_t length, bool pre);
    // A table cell begins: a tab from the cell before it on the line.
    void Cell();
    void EndLine();

    // Sets the line being written aside: what is written next is a line of
    // its own, until PutLineInFront.
    struct AsideLine {
        std::size_t at = 0;
        std::size_t lineStart = 0;
        bool lineHasText = false;
        bool blank = false;
        bool tab = false;
    };
    AsideLine SetLineAside();
    // Ends the line written since SetLineAside, moves it to the front of
    // the text, and goes on with the line set aside.
    void PutLineInFront(const AsideLine& aside);

    // The text no longer fits: nothing more is written.
    bool Overflowed() const { return m_overflow; }
    // Why the ignore expression could not be applied, or empty.
    const std::string& MatchError() const { return m_matchError; }
    std::size_t Size() const { return m_size; }
    // Puts the NUL after the text (which has not overflowed).
    void Terminate() { m_buffer[m_size] = '\0'; }

private:
    bool Stopped() const { return m_overflow || !m_matchError.empty(); }
    void Separate();
    void Put(char c);
    void PutCodePoint(char16_t code);
    bool Ignored();

    char* m_buffer;
    std::size_t m_room;  // bytes of text the buffer takes before its NUL
    const pcre2_real_code_8* m_ignore;
    pcre2_real_match_data_8* m_match = nullptr;
    std::size_t m_size = 0;
    std::size_t m_lineStart = 0;
    bool m_lineHasText = false;
    bool m_blank = false;  // blanks stood here; one is written before more text
    bool m_tab = false;    // a cell ended here
    bool m_overflow = false;
    std::string m_matchError;
};
