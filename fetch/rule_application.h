// SPDX-License-Identifier: MIT
// The entry's leave-out and watch-only rules applied to the tree of a page,
// and the text of what they keep.
#pragma once

#include <string>

class CCompiledPageRules;
class CTextWriter;
struct _xmlDoc;

// Marks what the leave-out rule matches, evaluates the watch-only rule and
// writes the text: of the watched nodes in document order, or of the whole
// page (its title first) without a watch-only rule. False with error
// holding the line that says why when a rule cannot be applied or the
// watch-only rule matches nothing.
bool WriteRuledText(_xmlDoc* document, const CCompiledPageRules& rules, CTextWriter& writer,
                    std::string& error);
