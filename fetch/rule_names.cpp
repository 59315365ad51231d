// SPDX-License-Identifier: MIT
// The parts of the page rules that need no parser: their text, their names
// and how their matches are told. Both the core and the page-text library
// hold a copy, so that the core can key entries by their rules without
// loading the parsers.
#include "fetch/page_rules.h"

namespace {

// The rules as the settings file names them, and as the entry editor's
// boxes do.
const char* const kKeys[] = {"WatchOnly", "LeaveOut", "IgnoreLines"};
const char* const kLabels[] = {"Watch only", "Leave out", "Ignore lines matching"};

}  // namespace

const char* RuleLabel(RuleField field) {
    return kLabels[static_cast<std::size_t>(field)];
}

std::string PageRulesText(const PageRules& rules) {
    std::string text;
    const auto add = [&](const char* key, const std::string& value) {
        if (!value.empty()) {
            text += std::string(key) + "=" + value + "\n";
        }
    };
    add("WatchOnly", rules.watchOnly);
    add("LeaveOut", rules.leaveOut);
    add("IgnoreLines", rules.ignoreLines);
    add("Browser", rules.browser ? "1" : "");
    return text;
}

bool IsXPathRule(std::string_view selector) {
    // "./p" and "../p" are paths; ".lead" is a CSS class.
    return selector.starts_with('/') || selector.starts_with('(') || selector.starts_with("./") ||
           selector.starts_with("..");
}

std::string RuleNamed(RuleField field, RuleNaming naming, const std::string& rule) {
    const auto index = static_cast<std::size_t>(field);
    if (naming == RuleNaming::Labels) {
        return std::string(kLabels[index]) + ": `" + rule + "`";
    }
    return "Error: the rule " + std::string(kKeys[index]) + "=" + rule;
}

std::string DescribeMatches(const RuleMatches& matches, RuleNaming naming) {
    std::string text;
    const auto add = [&](RuleField field, int count, bool value, bool other) {
        if (count < 0) {
            return;
        }
        const auto index = static_cast<std::size_t>(field);
        text += text.empty() ? "" : "; ";
        text += naming == RuleNaming::Labels ? kLabels[index] : kKeys[index];
        text += ": ";
        if (value) {
            text += "a value";
        } else if (other) {
            text += std::to_string(count) + (count == 1 ? " node" : " nodes");
        } else {
            text += std::to_string(count) + (count == 1 ? " element" : " elements");
        }
    };
    add(RuleField::WatchOnly, matches.watchOnly, matches.watchOnlyValue, matches.watchOnlyOther);
    add(RuleField::LeaveOut, matches.leaveOut, false, matches.leaveOutOther);
    return text;
}
