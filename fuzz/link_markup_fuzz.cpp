// SPDX-License-Identifier: MIT
// The link text control's markup conversion on arbitrary markup, on the
// offscreen platform: every element, the RTF made of them, the links found.
// Checked: the conversion ends, every link has a text and an id other than
// 0; and the decimal reader agrees with the C library's strtol (held at
// the 32-bit range) on ASCII text.
#include <QApplication>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "linkedit/link_edit.h"
#include "linkedit/link_markup.h"

namespace {

void CheckDecimal(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') {
            return;
        }
    }
    const long long expected =
        std::clamp<long long>(std::strtoll(text.c_str(), nullptr, 10), INT_MIN, INT_MAX);
    if (ParseDecimalLikeAtoi(
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))) != expected) {
        FuzzFail("the decimal reader and strtol disagree");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const QString markup = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));

    CLinkEdit edit;
    edit.resize(300, 100);
    edit.SetLinkText(markup);
    for (const CLinkItem& link : edit.Links()) {
        if (link.text.isEmpty() || link.id == 0) {
            FuzzFail("a link without text or id");
        }
    }

    QString element = markup;
    RemoveLinkMarkers(element);
    if (element.contains(u'<') || element.contains(u'%') || element.contains(u'>')) {
        FuzzFail("a marker was left in the element");
    }
    (void)ParseLinkElement(element);
    CheckDecimal(bytes);
    return 0;
}
