#include <cstdio>

#include "platform/version.h"

int main() {
    char version[32];
    std::printf("Tolvane %s: the main window is not built yet.\n", GetVersionString(version, 32));
    return 0;
}
