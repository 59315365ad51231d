// SPDX-License-Identifier: MIT
// Reads a page through a headless browser (browser_process.h), for the
// entries read with a browser, with the modern-web switch on. The check
// pass calls RenderPage as it calls FetchPage, and gets the same results
// and diagnostic lines.
//
// One browser serves every page of one renderer (a pass): it starts at the
// first page and ends with End() or the renderer. Each page gets a fresh
// browser context (no cookies, storage or cache of another page) that is
// closed afterwards. A page is
//   1. loaded: a redirect, a script or a meta refresh may move it on, within
//      the fetcher's redirect limit and scheme rules (http and https only,
//      never from https to http); any other address fails the page;
//   2. waited for: its load event, then until the network has been idle for
//      500 ms, at most 20 s; a page that has not settled by then is read as
//      it stands;
//   3. marked: every element the browser does not render (computed display
//      none, visibility hidden or collapse) gets the hidden attribute;
//   4. read: document.documentElement.outerHTML, within 10 s, else it fails;
//   5. made into text by the same page text and rules as a fetched body.
// Dialogs are dismissed, pop-ups closed unread, downloads and permission
// requests refused, and credentials (in the address, or typed at the
// prompt) given only to the entry's own origin. A browser that is missing,
// ends, hangs or writes anything but the protocol fails the page with a
// reason; the next page starts a new one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "fetch/fetch_page.h"
#include "platform/core_api.h"

// How long each step of a page may take, in milliseconds.
struct RenderBounds {
    long settleMs = 20000;  // from navigating until the page is read as it stands
    long idleMs = 500;      // the network's idle time that settles a page
    long readMs = 10000;    // marking and taking the markup
    long startMs = 10000;   // the browser's first answer
};

class CBrowserProcess;

class TOLVANE_CORE_API CPageRenderer {
public:
    explicit CPageRenderer(RenderBounds bounds = {});
    ~CPageRenderer();  // End()
    CPageRenderer(const CPageRenderer&) = delete;
    CPageRenderer& operator=(const CPageRenderer&) = delete;

    // Reads url into buffer as FetchPage does (the same results: 0 with the
    // text and a NUL and *length its size; 1 for an address that is not
    // http:// or https://; 2 for a failure, with a line that says why; 82
    // when the markup or the text does not fit). options.cancel ends the
    // browser within a fraction of a second.
    int RenderPage(const char* url, char* buffer, unsigned capacity, int* length,
                   const FetchOptions& options);

    // Ends the browser and everything it started; the next page starts a
    // new one.
    void End();

    // The running browser's process group; -1 when none runs.
    pid_t BrowserGroup() const;

private:
    struct Page;
    int Render(Page& page, char* buffer, unsigned capacity, int* length);

    RenderBounds m_bounds;
    std::unique_ptr<CBrowserProcess> m_browser;
    int m_nextId = 0;
};
