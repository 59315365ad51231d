// SPDX-License-Identifier: MIT
// The bounds that keep what a page costs in memory small whatever it holds:
// the markup a page may have, the tree the rules may build of it, and text
// the parser holds back that is sure not to fit.
#pragma once

#include <cstddef>
#include <string>

struct _xmlParserCtxt;

class CMarkupGuard {
public:
    // The most markup a page may have.
    static constexpr unsigned long long kMaxMarkupBytes = 32ull << 20;
    // The largest tree the rules may be applied to, in what it costs:
    // about 160 bytes a node (each attribute counts two: itself and its
    // value) and the bytes of its texts and attribute values, these at most
    // 24 MiB. Real pages have some 80,000 nodes a MB of markup, so this
    // takes them up to about 5 MB; with the parser's own window on the
    // markup the process stays within 100 MB.
    static constexpr unsigned long long kNodeCost = 160;
    static constexpr unsigned long long kMaxTreeCost = 64ull << 20;
    static constexpr unsigned long long kMaxTreeBytes = 24ull << 20;

    // Counts the next piece of markup; false once there is more than the
    // most a page may have.
    bool TakeMarkup(std::size_t length) {
        m_markup += length;
        return m_markup <= kMaxMarkupBytes;
    }
    bool MarkupTooLarge() const { return m_markup > kMaxMarkupBytes; }

    // Counts the tree the parser builds, from its events on their way to
    // the tree builder (whose handlers these wrap).
    void CountTree(_xmlParserCtxt* parser);
    bool TreeTooLarge() const {
        return m_treeBytes > kMaxTreeBytes || m_nodes * kNodeCost + m_treeBytes > kMaxTreeCost;
    }

    // Whether written bytes of text and the text the parser now holds back
    // (until the next '<' or '&': a page of text without tags would grow
    // the parser's buffer without end) exceed room. Looked at once for each
    // MiB the held text grows.
    bool HeldTextSureNotToFit(const _xmlParserCtxt* parser, std::size_t written, std::size_t room);

    // Why the page was refused, for the line that says so; empty when it
    // was not.
    std::string Refusal() const;

private:
    static void OnStart(void* context, const unsigned char* name, const unsigned char** attributes);
    static void OnCharacters(void* context, const unsigned char* text, int length);
    static void OnCdata(void* context, const unsigned char* text, int length);
    static void OnComment(void* context, const unsigned char* text);

    unsigned long long m_markup = 0;
    unsigned long long m_nodes = 0;
    unsigned long long m_treeBytes = 0;
    std::size_t m_heldSteps = 0;  // MiB of held-back text last looked at
    // The tree builder's handlers, called on from the counting ones.
    void (*m_start)(void*, const unsigned char*, const unsigned char**) = nullptr;
    void (*m_characters)(void*, const unsigned char*, int) = nullptr;
    void (*m_cdata)(void*, const unsigned char*, int) = nullptr;
    void (*m_comment)(void*, const unsigned char*) = nullptr;
};
