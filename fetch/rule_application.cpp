// SPDX-License-Identifier: MIT
#include "fetch/rule_application.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include "fetch/page_rules.h"
#include "fetch/text_walk.h"
#include "fetch/text_writer.h"

namespace {

// Bounds the work of one rule on one page (libxml2 counts its steps).
constexpr unsigned long kXPathOperationLimit = 50'000'000;

// The result of a compiled rule on the page; null with message set when it
// could not be evaluated.
xmlXPathObjectPtr Evaluate(xmlDocPtr document, xmlXPathCompExprPtr rule, std::string& message) {
    xmlXPathContextPtr context = xmlXPathNewContext(document);
    if (context == nullptr) {
        message = "out of memory";
        return nullptr;
    }
    context->userData = &message;
    context->error = &KeepXPathError;
    context->opLimit = kXPathOperationLimit;
    // A relative path (".//p") starts at the page's root element.
    context->node = xmlDocGetRootElement(document);
    xmlXPathObjectPtr result = xmlXPathCompiledEval(rule, context);
    xmlXPathFreeContext(context);
    if (result == nullptr && message.empty()) {
        message = "it could not be evaluated";
    }
    return result;
}

bool IsTreeNode(const xmlNode* node) {
    // Namespace nodes of a node set are no xmlNode.
    return node != nullptr && node->type != XML_NAMESPACE_DECL;
}

bool MarkLeftOut(xmlDocPtr document, const CCompiledPageRules& rules, std::string& error) {
    std::string message;
    xmlXPathObjectPtr left = Evaluate(document, rules.LeaveOut(), message);
    if (left == nullptr) {
        error = rules.Named(RuleField::LeaveOut) + " could not be applied: " + message;
        return false;
    }
    rules.NoteMatches(RuleField::LeaveOut, left);
    if (left->type == XPATH_NODESET && left->nodesetval != nullptr) {
        for (int i = 0; i < left->nodesetval->nodeNr; ++i) {
            xmlNode* node = left->nodesetval->nodeTab[i];
            if (IsTreeNode(node)) {
                AddMark(node, kLeftOutMark);
            }
        }
    }
    xmlXPathFreeObject(left);
    return true;
}

bool WriteWatched(xmlDocPtr document, const CCompiledPageRules& rules, CTextWriter& writer,
                  std::string& error) {
    std::string message;
    xmlXPathObjectPtr watched =
        document != nullptr ? Evaluate(document, rules.WatchOnly(), message) : nullptr;
    if (watched == nullptr && !message.empty()) {
        error = rules.Named(RuleField::WatchOnly) + " could not be applied: " + message;
        return false;
    }
    const bool nodes = watched != nullptr && watched->type == XPATH_NODESET;
    const int count = nodes && watched->nodesetval != nullptr ? watched->nodesetval->nodeNr : 0;
    rules.NoteMatches(RuleField::WatchOnly, watched);
    if (watched == nullptr || (nodes && count == 0)) {
        xmlXPathFreeObject(watched);
        error = rules.NothingMatches();
        return false;
    }
    if (!nodes) {
        // A number, string or boolean: its value is the text.
        xmlChar* value = xmlXPathCastToString(watched);
        writer.Text(value, static_cast<std::size_t>(xmlStrlen(value)), false);
        writer.EndLine();
        xmlFree(value);
    } else {
        xmlNodeSetPtr set = watched->nodesetval;
        xmlXPathNodeSetSort(set);
        for (int i = 0; i < count; ++i) {
            if (IsTreeNode(set->nodeTab[i])) {
                AddMark(set->nodeTab[i], kWatchedMark);
            }
        }
        for (int i = 0; i < count; ++i) {
            xmlNode* node = set->nodeTab[i];
            // A node inside another watched one is written with it; one
            // that is left out, or inside such a one, not at all.
            if (!IsTreeNode(node) || HasMarkedAncestor(node, kWatchedMark | kLeftOutMark)) {
                continue;
            }
            writer.EndLine();
            WriteTreeText(node, true, writer);
            writer.EndLine();
        }
    }
    xmlXPathFreeObject(watched);
    return true;
}

}  // namespace

bool WriteRuledText(xmlDocPtr document, const CCompiledPageRules& rules, CTextWriter& writer,
                    std::string& error) {
    if (rules.LeaveOut() != nullptr && document != nullptr &&
        !MarkLeftOut(document, rules, error)) {
        return false;
    }
    if (rules.WatchOnly() != nullptr) {
        return WriteWatched(document, rules, writer, error);
    }
    xmlNode* root = document != nullptr ? xmlDocGetRootElement(document) : nullptr;
    if (root != nullptr) {
        WriteTitleLine(root, writer);
        WriteTreeText(root, false, writer);
    }
    return true;
}
