// SPDX-License-Identifier: MIT
#include "linkedit/link_markup.h"

#include <climits>

// Splits one link element into its visible text and its numeric id. The markers are stripped
// first, and what remains is cut in order: "$" bounds the text and "#" bounds the id. The digits
// then go through a decimal reader that holds values at the ends of the int range.
void RemoveLinkMarkers(QString& element) {
    element.remove(u'<');
    element.remove(u'%');
    element.remove(u'>');
}

LinkElementParts ParseLinkElement(QStringView element) {
    LinkElementParts parts;
    const qsizetype firstDollar = element.indexOf(u'$');
    const qsizetype textStart = firstDollar < 0 ? 0 : firstDollar + 1;
    const qsizetype textEnd = element.indexOf(u'$', textStart);
    if (textEnd < 0) {
        return parts;  // no closing "$": no text, so the id does not matter
    }
    // For "$Home page$#7#" textStart is 1 and textEnd 10, giving "Home page"; the id search starts
    // at 10 and finds "7".
    parts.text = element.mid(textStart, textEnd - textStart).toString();
    const qsizetype firstHash = element.indexOf(u'#', textEnd);
    if (firstHash < 0) {
        return parts;
    }
    const qsizetype idStart = firstHash + 1;
    const qsizetype idEnd = element.indexOf(u'#', idStart);
    if (idEnd >= 0) {
        parts.id = ParseDecimalLikeAtoi(element.mid(idStart, idEnd - idStart));
    }
    return parts;
}

int ParseDecimalLikeAtoi(QStringView text) {
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        value = value * 10 + (text[at].unicode() - u'0');
        // Capped one past INT_MAX, so long digit strings cannot overflow the sum while
        // "-2147483648" still comes out exactly as INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}
