#include "fetch/checksum.h"

#include <cstdint>

int PageChecksum(const char* data, int length) {
    if (data == nullptr || length <= 0) {
        return 0;
    }
    // Summed in unsigned 32-bit so that any length is well defined; for the
    // page buffer's 65535 bytes the result always fits an int.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::uint32_t sum = 0;
    for (int i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return static_cast<int>(sum);
}
