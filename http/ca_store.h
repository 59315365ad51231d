// SPDX-License-Identifier: MIT
// The certificate authorities an https fetch trusts, read once for the
// process rather than at every handshake. Parsing Debian's bundle (some 145
// certificates) costs 15 ms of processor time, far more than the rest of a
// fetch over a near network, and libcurl would do it for every new handle.
//
// The store holds what libcurl would load itself: the file CURL_CA_BUNDLE
// names, else the system's bundle file, and the system's certificate folder
// beside either. It is built at the first https fetch and built again when
// the file changes (a new modification or status-change time, size or
// inode) or the variable does. Each transfer holds a reference of its own,
// so a store replaced meanwhile lives on until the last handshake that uses
// it has ended.
#pragma once

#include <memory>

struct x509_store_st;

namespace tolvane_http {

struct CaStoreRelease {
    void operator()(x509_store_st* store) const;
};
using CaStoreRef = std::unique_ptr<x509_store_st, CaStoreRelease>;

// A reference to the process's store, built or rebuilt as needed; null when
// the bundle cannot be read (libcurl then loads it itself and reports the
// failure as it reports any). defaultFile and defaultFolder are libcurl's
// own defaults, either of which may be null.
CaStoreRef AcquireCaStore(const char* defaultFile, const char* defaultFolder);

// How many times the store has been built since the process started.
unsigned CaStoreBuildCount();

}  // namespace tolvane_http
