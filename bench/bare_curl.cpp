// SPDX-License-Identifier: MIT
#include "bench/bare_curl.h"

#include <curl/curl.h>

#include <cstring>

namespace {

// Performs one GET whose body is appended piece by piece to the caller's buffer, with the sink
// counting the bytes used so far.
struct FixedSink {
    std::vector<char>* buffer;
    std::size_t used = 0;
};

size_t WriteToSink(char* data, size_t size, size_t count, void* context) {
    auto& sink = *static_cast<FixedSink*>(context);
    const size_t n = size * count;
    if (sink.used + n > sink.buffer->size()) {
        // Taking fewer bytes than offered makes libcurl abort the transfer, so a body that does
        // not fit ends as -1.
        return 0;
    }
    std::memcpy(sink.buffer->data() + sink.used, data, n);
    sink.used += n;
    return n;
}

}  // namespace

long BareCurlGet(const std::string& url, std::vector<char>& buffer) {
    FixedSink sink{&buffer};
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteToSink);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // An HTTP error status still counts as success, because no option asks libcurl to fail on it.
    return result == CURLE_OK ? static_cast<long>(sink.used) : -1;
}
