// SPDX-License-Identifier: MIT
// The RTF reader on arbitrary text, read as the rich-text control gets it
// (UTF-8 bytes), and the plain-text reader. Checked: neighbouring runs
// differ in format and no run is empty.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "linkedit/rtf_reader.h"

namespace {

void Check(const RtfContent& content) {
    for (size_t i = 0; i < content.runs.size(); ++i) {
        if (content.runs[i].text.isEmpty()) {
            FuzzFail("an empty run");
        }
        if (i > 0 && content.runs[i].format == content.runs[i - 1].format) {
            FuzzFail("two neighbouring runs in the same format");
        }
    }
    (void)content.PlainText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Check(ReadRtf(text));
    Check(ReadPlainText(text));
    return 0;
}
