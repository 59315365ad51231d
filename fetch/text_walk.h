// SPDX-License-Identifier: MIT
// The page text from libxml2's tree of the page, walked without recursion,
// for pages whose rules need the tree.
#pragma once

#include <cstdint>

class CTextWriter;
struct _xmlNode;

// What the rules mark on a node, in its _private field (free for the
// application's use in libxml2).
constexpr std::uintptr_t kLeftOutMark = 1;
constexpr std::uintptr_t kWatchedMark = 2;
void AddMark(_xmlNode* node, std::uintptr_t mark);
bool HasMarkedAncestor(const _xmlNode* node, std::uintptr_t mark);

// Writes the text of top's subtree; what carries kLeftOutMark is passed
// over. With explicitTop, top itself counts even when it is an element that
// is normally left out (or an attribute, comment or instruction): a rule
// named it.
void WriteTreeText(_xmlNode* top, bool explicitTop, CTextWriter& writer);

// Writes the page's title as the first line: the first title element under
// root outside any svg (whose titles are tooltips); nothing without one.
void WriteTitleLine(_xmlNode* root, CTextWriter& writer);
