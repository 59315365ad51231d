#include "platform/profile_file.h"

// Not written yet.
int GetProfileText(const char*, const char*, const char* defaultText, char* buffer, int size,
                   const char*) {
    (void)defaultText; if (size > 0) buffer[0] = '\0';
    return 0;
}
int GetProfileInt(const char*, const char*, int defaultValue, const char*) { return defaultValue; }
bool WriteProfileText(const char*, const char*, const char*, const char*) { return false; }
bool FileExists(const char*) { return false; }
