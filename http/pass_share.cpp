// SPDX-License-Identifier: MIT
#include "http/pass_share.h"

#include <curl/curl.h>

#include <mutex>
#include <set>
#include <utility>

#include "http/http_get.h"
#include "platform/ascii_case.h"

namespace {

thread_local HttpPassShare* t_current = nullptr;

// Host names compare without regard to case, as libcurl's session cache does.
std::pair<std::string, unsigned short> HostKey(const std::string& host, unsigned short port) {
    std::string folded = host;
    for (char& c : folded) {
        c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    }
    return {folded, port};
}

}  // namespace

struct HttpPassShare::State {
    CURLSH* share = nullptr;
    // One lock for each kind of data libcurl may lock; the share and the
    // connection kinds are the ones it locks besides those shared.
    std::mutex locks[CURL_LOCK_DATA_LAST];
    std::set<std::pair<std::string, unsigned short>> refused;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<State*>(context)->locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<State*>(context)->locks[data].unlock();
    }
};

HttpPassShare::HttpPassShare() : m_state(std::make_unique<State>()), m_previous(t_current) {
    InitHttpClient();
    CURLSH* share = curl_share_init();
    if (share != nullptr &&
        (curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &State::Lock) != CURLSHE_OK ||
         curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &State::Unlock) != CURLSHE_OK ||
         curl_share_setopt(share, CURLSHOPT_USERDATA, m_state.get()) != CURLSHE_OK ||
         curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
         curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)) {
        curl_share_cleanup(share);
        share = nullptr;
    }
    m_state->share = share;
    t_current = this;
}

HttpPassShare::~HttpPassShare() {
    t_current = m_previous;
    // Every handle that joined has been cleaned up by the GET that made it.
    if (m_state->share != nullptr) {
        curl_share_cleanup(m_state->share);
    }
}

HttpPassShare* HttpPassShare::Current() {
    return t_current;
}

void* HttpPassShare::Handle() const {
    return m_state->share;
}

bool HttpPassShare::MayResume(const std::string& host, unsigned short port) const {
    return m_state->refused.count(HostKey(host, port)) == 0;
}

void HttpPassShare::RefuseResumption(const std::string& host, unsigned short port) {
    m_state->refused.insert(HostKey(host, port));
}
