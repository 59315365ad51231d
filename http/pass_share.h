// SPDX-License-Identifier: MIT
// What the GETs of one check pass may share: TLS sessions and name lookups.
// A pass holds one HttpPassShare on its worker thread for as long as it
// runs; every GET made on that thread meanwhile joins it, and the share ends
// with the object, so nothing learnt in one pass reaches the next.
//
// Each GET still has an easy handle of its own, made for it and cleaned up
// when it ends: a reused handle carries the previous transfer's state with
// it (libcurl 7.88 keeps a pointer to its last header, which a folded header
// line of the next transfer writes through). A share holds none of that. It
// keeps two caches under locks of their own, outside any handle: the
// addresses a name resolved to (kept by libcurl for a minute, as it would in
// one handle), and the TLS sessions, each keyed by host, port and every TLS
// setting of the handshake that made it. A resumed session stands for a
// handshake whose certificate and host name were verified against the same
// store and rules; a handshake that failed its check leaves no session
// behind, and a host whose check failed in this pass is never resumed again
// in it.
#pragma once

#include <memory>
#include <string>

#include "platform/core_api.h"

class TOLVANE_CORE_API HttpPassShare {
public:
    // Makes the share and has it joined by the GETs of this thread.
    HttpPassShare();
    // The GETs of this thread share nothing any more (or the share of an
    // enclosing object again). Must end on the thread that made it.
    ~HttpPassShare();
    HttpPassShare(const HttpPassShare&) = delete;
    HttpPassShare& operator=(const HttpPassShare&) = delete;

    // The share this thread's GETs join now, or null.
    static HttpPassShare* Current();

    // The libcurl share handle (a CURLSH*), null if it could not be made.
    void* Handle() const;
    // Whether a GET to host and port may resume a TLS session; false once a
    // certificate check there has failed.
    bool MayResume(const std::string& host, unsigned short port) const;
    void RefuseResumption(const std::string& host, unsigned short port);

private:
    struct State;
    std::unique_ptr<State> m_state;
    HttpPassShare* m_previous;
};
