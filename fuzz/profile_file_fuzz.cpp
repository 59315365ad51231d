// SPDX-License-Identifier: MIT
// The settings-file reader and writer on arbitrary file contents. The input
// is the file, optionally followed by two NUL bytes and an edit
// "section NUL key NUL value". Checked: a load and save without an edit
// gives the file back byte for byte; after an edit the saved file reads the
// value back as written (in a UTF-16 file: when names and value are text),
// and saving it again changes nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/profile_file.h"
#include "platform/whole_file.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

bool HasBlankAtAnEnd(std::string_view text) {
    return !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// A section name that a header line "[name]" gives back unchanged.
bool SectionRoundTrips(std::string_view name) {
    return !HasLineBreak(name) && !HasBlankAtAnEnd(name) && name.find(']') == name.npos;
}

// A key that a line "key=value" gives back unchanged, and that no reader
// takes for a header or a comment.
bool KeyRoundTrips(std::string_view key) {
    return !HasLineBreak(key) && !HasBlankAtAnEnd(key) && key.find('=') == key.npos &&
           (key.empty() || (key.front() != '[' && key.front() != ';'));
}

// Well-formed UTF-8 (no overlong forms, no surrogates). A file in UTF-16
// holds text, not bytes: only such names and values go through it exactly.
bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80                    ? 1
                        : lead >= 0xC2 && lead <= 0xDF ? 2
                        : lead >= 0xE0 && lead <= 0xEF ? 3
                        : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                       : 0;
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

std::string ReadBack(const std::string& path) {
    std::string bytes;
    if (ReadWholeFile(path, bytes) == FileReadResult::Failed) {
        FuzzFail("the saved file cannot be read back");
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzScratchFolder() + "/Tolvane.ini";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find(std::string_view("\0\0", 2));
    const std::string content(input.substr(0, split));
    FuzzWriteFile(path, content);

    if (split == input.npos) {
        CProfileFile file(path);
        if (!file.Save()) {
            FuzzFail("an unchanged file could not be saved");
        }
        if (ReadBack(path) != content) {
            FuzzFail("load and save changed the file");
        }
        return 0;
    }

    // The edit: three C strings after the separator.
    const std::string rest(input.substr(split + 2));
    const std::string section(rest.c_str());
    const size_t keyAt = section.size() + 1;
    const std::string key = keyAt < rest.size() ? std::string(rest.c_str() + keyAt) : "";
    const size_t valueAt = keyAt + key.size() + 1;
    const std::string value = valueAt < rest.size() ? std::string(rest.c_str() + valueAt) : "";

    CProfileFile file(path);
    file.SetText(section.c_str(), key.c_str(), value.c_str());
    if (!file.Save()) {
        FuzzFail("an edited file could not be saved");
    }
    const std::string saved = ReadBack(path);

    CProfileFile reread(path);
    const bool utf16 = content.starts_with("\xFF\xFE");
    const bool representable = !utf16 || (IsUtf8(section) && IsUtf8(key) && IsUtf8(value));
    if (SectionRoundTrips(section) && KeyRoundTrips(key) && representable) {
        std::string got;
        if (!reread.GetText(section.c_str(), key.c_str(), got)) {
            FuzzFail("the written key is not found again");
        }
        if (got != OneLine(value)) {
            FuzzFail("the written value reads back differently");
        }
    }
    if (!reread.Save() || ReadBack(path) != saved) {
        FuzzFail("saving the saved file again changed it");
    }
    return 0;
}
