#include "fetch/nocase.h"

int CompareNoCase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i) {
        const unsigned char ca = FoldAscii(static_cast<unsigned char>(a[i]));
        const unsigned char cb = FoldAscii(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
        if (ca == '\0') {
            return 0;  // both texts end here
        }
    }
    return 0;
}

const char* FindNoCase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0') {
        return nullptr;
    }
    const unsigned char first = FoldAscii(static_cast<unsigned char>(*pattern));
    for (const char* at = text; *at != '\0'; ++at) {
        if (FoldAscii(static_cast<unsigned char>(*at)) != first) {
            continue;
        }
        const char* t = at + 1;
        const char* p = pattern + 1;
        while (*p != '\0' && FoldAscii(static_cast<unsigned char>(*t)) ==
                                 FoldAscii(static_cast<unsigned char>(*p))) {
            ++t;
            ++p;
        }
        if (*p == '\0') {
            return at;
        }
        if (*t == '\0') {
            return nullptr;  // the rest of the text is shorter than the pattern
        }
    }
    return nullptr;
}

bool IsHttpAddress(const char* text) {
    return text != nullptr && CompareNoCase(text, "http://", 7) == 0;
}
