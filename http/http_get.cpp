// SPDX-License-Identifier: MIT
#include "http/http_get.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "http/ca_store.h"
#include "http/pass_share.h"
#include "platform/ascii_case.h"

namespace {

using Clock = std::chrono::steady_clock;

long Milliseconds(Clock::duration duration) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

// Host names under the reserved top-level name "invalid" never resolve, so
// they fail at once rather than wait for a name server.
bool IsReservedInvalidHost(std::string host) {
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    constexpr std::string_view kSuffix = ".invalid";
    return EqualsNoCase(host, "invalid") ||
           (host.size() > kSuffix.size() &&
            EqualsNoCase(std::string_view(host).substr(host.size() - kSuffix.size()), kSuffix));
}

// Decided by the address itself: a name that only begins like one
// ("127.example.org") is any other host.
bool IsLoopbackHost(const std::string& host) {
    if (EqualsNoCase(host, "localhost")) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Whether libcurl may send a request for this scheme through a proxy named
// in the environment (it reads http_proxy only in lower case).
bool ProxyNamed(bool secure) {
    for (const char* name : {secure ? "https_proxy" : "http_proxy", secure ? "HTTPS_PROXY" : "",
                             "all_proxy", "ALL_PROXY"}) {
        const char* value = *name != '\0' ? std::getenv(name) : nullptr;
        if (value != nullptr && *value != '\0') {
            return true;
        }
    }
    return false;
}

// The realm parameter of a challenge ("Basic realm=\"Members\""), quoted
// or not; none when it names no realm.
std::optional<std::string> RealmOf(std::string_view challenge) {
    std::size_t realm = 0;
    while (realm < challenge.size() && !StartsWithNoCase(challenge.substr(realm), "realm=")) {
        ++realm;
    }
    if (realm == challenge.size()) {
        return std::nullopt;
    }
    std::size_t start = realm + 6;
    std::size_t end;
    if (start < challenge.size() && challenge[start] == '"') {
        ++start;
        end = challenge.find('"', start);
    } else {
        end = challenge.find_first_of(", \r", start);
    }
    return std::string(challenge.substr(start, end == std::string::npos ? end : end - start));
}

// The name of a header line ("Accept" of "Accept: text/*").
std::string HeaderName(const std::string& line) {
    std::string name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    return name;
}

// The header lines of a request: each line of block whose name is not
// there yet, then the ones that ask every cache on the way for a fresh copy.
std::vector<std::string> RequestHeaders(const char* block) {
    std::vector<std::string> headers;
    const auto add = [&](std::string line) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string name = HeaderName(line);
        if (line.find(':') != std::string::npos &&
            std::none_of(headers.begin(), headers.end(),
                         [&](const auto& h) { return EqualsNoCase(HeaderName(h), name); })) {
            headers.push_back(std::move(line));
        }
    };
    for (const char* at = block; at != nullptr && *at != '\0';) {
        const char* end = std::strchr(at, '\n');
        add(end != nullptr ? std::string(at, end) : std::string(at));
        at = end != nullptr ? end + 1 : nullptr;
    }
    add("Cache-Control: no-cache");
    add("Pragma: no-cache");
    return headers;
}

// gzip and deflate, and br where this libcurl can decode it.
const char* AcceptedEncodings() {
    static const char* const encodings = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return (info->features & CURL_VERSION_BROTLI) != 0 ? "gzip, deflate, br" : "gzip, deflate";
    }();
    return encodings;
}

// One transfer, from curl_easy_perform's start to its return.
struct Transfer {
    Transfer(HttpSession& s, HttpResponse& r, const HttpBody& b)
        : session(s), response(r), body(b) {}

    HttpSession& session;
    HttpResponse& response;
    const HttpBody& body;
    CURL* easy = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};

    bool headersDone = false;
    bool kept = false;              // the body is read
    bool stoppedAtHeaders = false;  // not kept: we ended the transfer
    bool handlerStopped = false;
    std::exception_ptr exception;  // thrown inside a callback
    long abortCode = 0;
    const char* abortReason = nullptr;  // why we cut the transfer short
    Clock::time_point connectedAt{};
    Clock::time_point lastByte = Clock::now();
    curl_off_t received = 0;
    unsigned lineLength = 0;
    tolvane_http::CaStoreRef caStore;  // for the handshake; null: libcurl's own loading
    bool closeNotify = false;          // the server ended its TLS stream as TLS ends one

    // Why the transfer must stop now (cancelled, stalled, out of time), or null.
    const char* AbortReason(long& code) const {
        const auto now = Clock::now();
        const std::atomic<bool>* cancel = session.CancelFlag();
        if (cancel != nullptr && cancel->load()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            return "the fetch was cancelled";
        }
        if (now >= session.Deadline()) {
            code = CURLE_OPERATION_TIMEDOUT;
            return "the fetch took longer than its time limit";
        }
        // The stall clock runs only once the connection is up: until then
        // the connect timeout applies.
        if (connectedAt != Clock::time_point{} &&
            Milliseconds(now - std::max(lastByte, connectedAt)) >=
                session.Limits().stallTimeoutMs) {
            code = CURLE_OPERATION_TIMEDOUT;
            return "no data arrived within the stall time limit";
        }
        return nullptr;
    }

    // Decides about the body once the headers are in.
    bool EndHeaders() {
        headersDone = true;
        kept = body.keep(response);
        if (kept && (body.limit == 0 || body.lineBuffer == nullptr || body.handler == nullptr)) {
            throw HttpError(CURLE_BAD_FUNCTION_ARGUMENT,
                            std::string(curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT)) +
                                ": the body has no room for a piece");
        }
        return kept;
    }

    bool HandPiece() {
        const unsigned length = std::exchange(lineLength, 0u);
        body.lineBuffer[length] = '\0';
        if (!body.handler(body.context, body.lineBuffer, length)) {
            handlerStopped = true;
            return false;
        }
        return true;
    }

    [[noreturn]] void Fail(long code) const {
        std::string description = curl_easy_strerror(static_cast<CURLcode>(code));
        if (code == CURLE_OUT_OF_MEMORY && !headersDone) {
            // libcurl refuses a header line longer than it accepts with "out
            // of memory" and no detail: say what happened instead.
            description = "Header too large: a response header line is longer than " +
                          std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
        } else if (abortReason != nullptr) {
            code = abortCode;
            description =
                std::string(curl_easy_strerror(static_cast<CURLcode>(code))) + ": " + abortReason;
        } else if (errorText[0] != '\0') {
            description += ": ";
            description += errorText;
        }
        throw HttpError(code, description);
    }

    // The Location and the realm of the final answer, from libcurl's own
    // reading of its headers.
    void ReadNamedHeaders() {
        curl_header* header = nullptr;
        if (curl_easy_header(easy, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK) {
            // libcurl keeps the blanks at the value's end.
            const std::string_view value = header->value;
            const std::size_t first = value.find_first_not_of(" \t\r");
            if (first != std::string_view::npos) {
                response.location =
                    value.substr(first, value.find_last_not_of(" \t\r") - first + 1);
            }
        }
        for (std::size_t i = 0;
             curl_easy_header(easy, "WWW-Authenticate", i, CURLH_HEADER, -1, &header) == CURLHE_OK;
             ++i) {
            if (const std::optional<std::string> realm = RealmOf(header->value)) {
                response.realm = *realm;
                break;
            }
            if (i + 1 >= header->amount) {
                break;
            }
        }
    }

    // A header of the final answer as libcurl read it, or null.
    const char* Header(const char* name) const {
        curl_header* header = nullptr;
        return curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) == CURLHE_OK
                   ? header->value
                   : nullptr;
    }
    // Whether only the end of the connection ends the body: no length, no
    // chunks, and a status that has a body.
    bool EndsWithConnection() const {
        const char* coding = Header("Transfer-Encoding");
        return response.status != 204 && response.status != 304 &&
               Header("Content-Length") == nullptr &&
               (coding == nullptr ||
                std::string_view(coding).find("chunked") == std::string_view::npos);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static CURLcode OnSslContext(CURL*, void* context, void* transfer);
    static void OnTlsMessage(int sent, int version, int contentType, const void* bytes,
                             size_t length, SSL* ssl, void* transfer);
    static size_t OnBody(char* data, size_t size, size_t count, void* context);
    static int OnProgress(void* context, curl_off_t, curl_off_t now, curl_off_t, curl_off_t);
};

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastByte = Clock::now();
    if (transfer.headersDone) {
        return length;  // trailers of a chunked body
    }
    HttpResponse& response = transfer.response;
    try {
        if (StartsWithNoCase(std::string_view(data, length), "HTTP/")) {
            // A new response begins (after an interim 1xx one).
            response.rawHeaders.clear();
            response.status = 0;
            const char* space = static_cast<const char*>(std::memchr(data, ' ', length));
            for (const char* c = space != nullptr ? space + 1 : data + length;
                 c < data + length && *c >= '0' && *c <= '9'; ++c) {
                response.status = response.status * 10 + static_cast<unsigned>(*c - '0');
            }
        }
        response.rawHeaders.append(data, length);
        const bool emptyLine =
            (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
        // Only a 1xx answer is followed by another one; any other status,
        // one out of range included, ends the headers here.
        const bool interim = response.status >= 100 && response.status < 200;
        if (emptyLine && !interim && transfer.session.Features().headersByLibcurl) {
            long code = 0;
            curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &code);
            response.status = static_cast<unsigned>(std::max(0L, code));
        }
        if (emptyLine && !interim && !transfer.EndHeaders()) {
            transfer.stoppedAtHeaders = true;
            return 0;  // ends the transfer
        }
    } catch (...) {
        // No exception may cross libcurl: end the transfer and rethrow it
        // once libcurl has returned.
        transfer.exception = std::current_exception();
        return 0;
    }
    return length;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastByte = Clock::now();
    if (!transfer.kept) {
        return 0;
    }
    const HttpBody& body = transfer.body;
    const char* at = data;
    const char* const end = data + length;
    try {
        while (at < end) {
            const std::size_t available = std::min<std::size_t>(body.limit - transfer.lineLength,
                                                                static_cast<std::size_t>(end - at));
            const void* lineFeed = std::memchr(at, '\n', available);
            const std::size_t take =
                lineFeed != nullptr
                    ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - at) + 1
                    : available;
            std::memcpy(body.lineBuffer + transfer.lineLength, at, take);
            transfer.lineLength += static_cast<unsigned>(take);
            at += take;
            if (lineFeed == nullptr && transfer.lineLength < body.limit) {
                break;  // the piece goes on in the next chunk
            }
            if (!transfer.HandPiece()) {
                return 0;  // ends the transfer
            }
        }
    } catch (...) {
        transfer.exception = std::current_exception();
        return 0;
    }
    return length;
}

// Each connection's TLS context, as libcurl has set it up for the handshake.
CURLcode Transfer::OnSslContext(CURL*, void* context, void* data) {
    auto* ssl = static_cast<SSL_CTX*>(context);
    if (auto& transfer = *static_cast<Transfer*>(data); transfer.caStore != nullptr) {
        SSL_CTX_set1_cert_store(ssl, transfer.caStore.get());  // takes a reference of its own
    }
    SSL_CTX_set_msg_callback(ssl, &Transfer::OnTlsMessage);
    SSL_CTX_set_msg_callback_arg(ssl, data);
    return CURLE_OK;
}

// Notes a close_notify alert as it arrives from the server.
void Transfer::OnTlsMessage(int sent, int, int contentType, const void* bytes, size_t length, SSL*,
                            void* data) {
    if (sent == 0 && contentType == SSL3_RT_ALERT && length == 2 &&
        static_cast<const unsigned char*>(bytes)[1] == SSL_AD_CLOSE_NOTIFY) {
        static_cast<Transfer*>(data)->closeNotify = true;
    }
}

int Transfer::OnProgress(void* context, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.connectedAt == Clock::time_point{}) {
        long localPort = 0;
        if (curl_easy_getinfo(transfer.easy, CURLINFO_LOCAL_PORT, &localPort) == CURLE_OK &&
            localPort > 0) {
            transfer.connectedAt = Clock::now();
        }
    }
    // Compressed bytes arriving count even while nothing is decoded yet.
    if (now != transfer.received) {
        transfer.received = now;
        transfer.lastByte = Clock::now();
    }
    transfer.abortReason = transfer.AbortReason(transfer.abortCode);
    return transfer.abortReason != nullptr ? 1 : 0;
}

// Always verified; nothing turns this off. The process's CA store (the
// file CURL_CA_BUNDLE names, or the system's bundle, and the system's
// folder) goes to each handshake's TLS context. Sessions are resumed only
// within a pass's share, for hosts whose check has not failed in it.
void ConfigureTls(Transfer& transfer, bool resume) {
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, resume ? 1L : 0L);
    const char* defaultFile = nullptr;
    const char* defaultFolder = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &defaultFile) != CURLE_OK) {
        defaultFile = nullptr;
    }
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &defaultFolder) != CURLE_OK) {
        defaultFolder = nullptr;
    }
    transfer.caStore = tolvane_http::AcquireCaStore(defaultFile, defaultFolder);
    if (transfer.caStore != nullptr) {
        // libcurl loads nothing itself: the store replaces what it would load.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    } else {
        // A bundle that cannot be read: libcurl reads it and says why not.
        const char* named = std::getenv("CURL_CA_BUNDLE");
        if (named != nullptr && *named != '\0') {
            curl_easy_setopt(easy, CURLOPT_CAINFO, named);
        }
    }
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &Transfer::OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &transfer);
}

}  // namespace

void InitHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool HttpError::GetErrorMessage(char* buffer, unsigned size) const {
    if (buffer == nullptr || size == 0) {
        return false;
    }
    const std::size_t n = std::min<std::size_t>(m_description.size(), size - 1);
    std::memcpy(buffer, m_description.data(), n);
    buffer[n] = '\0';
    return true;
}

HttpSession::HttpSession(std::string agentName, FetchLimits limits, const std::atomic<bool>* cancel,
                         HttpFeatures features)
    : m_agentName(std::move(agentName)),
      m_limits(limits),
      m_features(features),
      m_cancel(cancel),
      m_deadline(Clock::now() + std::chrono::milliseconds(std::max(0L, limits.totalTimeoutMs))) {
    InitHttpClient();
}

void HttpSession::ExcludeFromLimits(Clock::duration waited) {
    if (waited > Clock::duration::zero()) {
        m_deadline += waited;
    }
}

std::string HttpResponse::AuthRealm() const {
    std::size_t lineStart = 0;
    while (lineStart < rawHeaders.size()) {
        std::size_t lineEnd = std::min(rawHeaders.find('\n', lineStart), rawHeaders.size());
        const std::string_view line =
            std::string_view(rawHeaders).substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!StartsWithNoCase(line, "WWW-Authenticate:")) {
            continue;
        }
        if (const std::optional<std::string> named = RealmOf(line)) {
            return *named;
        }
    }
    return "";
}

HttpBodyEnd HttpGet(HttpSession& session, const HttpRequest& request, HttpResponse& response,
                    const HttpBody& body) {
    response = HttpResponse{};
    Transfer transfer(session, response, body);
    const bool secure = request.target.service == UrlService::kHttps;
    // Through a proxy the name is the proxy's to resolve.
    if (IsReservedInvalidHost(request.target.server) && !ProxyNamed(secure)) {
        throw HttpError(CURLE_COULDNT_RESOLVE_HOST,
                        std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) +
                            ": Could not resolve host: " + request.target.server);
    }
    transfer.abortReason = transfer.AbortReason(transfer.abortCode);
    if (transfer.abortReason != nullptr) {
        transfer.Fail(CURLE_ABORTED_BY_CALLBACK);
    }

    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                     &curl_easy_cleanup);
    if (handle == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    CURL* easy = transfer.easy = handle.get();
    const std::string url = ComposeUrl(request.target);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // HTTP/1.1 only, so ALPN offers nothing else. libcurl 7.88 takes an
    // HTTP/2 stream that the server's framing errors cut short (GOAWAY
    // after an oversized or badly padded DATA frame, DATA on an idle
    // stream) as a whole answer, and a body without a length would end
    // there without a word. One GET per connection gains nothing from
    // HTTP/2; HTTP/1.1's own ends (a length, chunks, the TLS close) are
    // all checked.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A connection of its own, closed when the transfer ends.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (IsLoopbackHost(request.target.server)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    HttpPassShare* const share = HttpPassShare::Current();
    if (share != nullptr && share->Handle() != nullptr) {
        curl_easy_setopt(easy, CURLOPT_SHARE, share->Handle());
    }
    if (secure) {
        ConfigureTls(transfer, share != nullptr &&
                                   share->MayResume(request.target.server, request.target.port));
    }
    if (session.Features().compression) {
        // libcurl sends the list as Accept-Encoding and hands over the body decoded.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, AcceptedEncodings());
    }
    const long left = std::max(1L, Milliseconds(session.Deadline() - Clock::now()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, std::min(left, session.Limits().connectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // The agent name is the User-Agent only when the request carries none
    // of its own: a header in the list takes precedence in libcurl.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, session.AgentName().c_str());
    curl_slist* list = nullptr;
    for (const std::string& header : RequestHeaders(request.headers)) {
        curl_slist* longer = curl_slist_append(list, header.c_str());
        if (longer == nullptr) {
            curl_slist_free_all(list);
            throw HttpError(CURLE_OUT_OF_MEMORY, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        list = longer;
    }
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(
        list, &curl_slist_free_all);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    if (request.user != nullptr && request.password != nullptr) {
        // Basic sends them with the request itself (one request, not two).
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.user->c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.password->c_str());
    }

    const CURLcode result = curl_easy_perform(easy);
    if (session.Features().headersByLibcurl) {
        transfer.ReadNamedHeaders();
    }
    if (share != nullptr && secure &&
        (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR)) {
        share->RefuseResumption(request.target.server, request.target.port);
    }
    if (transfer.exception != nullptr) {
        std::rethrow_exception(transfer.exception);
    }
    if (transfer.stoppedAtHeaders) {
        return HttpBodyEnd::kNotRead;
    }
    if (transfer.handlerStopped) {
        return HttpBodyEnd::kStopped;
    }
    if (result != CURLE_OK) {
        if (result == CURLE_OPERATION_TIMEDOUT && transfer.abortReason == nullptr &&
            Clock::now() >= session.Deadline()) {
            // libcurl's own limit is the fetch's deadline: say it so.
            transfer.abortReason = transfer.AbortReason(transfer.abortCode);
        }
        transfer.Fail(result);
    }
    if (!transfer.headersDone) {
        // The connection closed before the empty line: whatever came is not
        // an answer.
        throw HttpError(CURLE_WEIRD_SERVER_REPLY,
                        std::string(curl_easy_strerror(CURLE_WEIRD_SERVER_REPLY)) +
                            ": the answer ended before its headers did");
    }
    if (secure && transfer.kept && !transfer.closeNotify && transfer.EndsWithConnection()) {
        // libcurl 7.88 takes a TLS stream that ends without close_notify
        // as one that ended well. Anyone on the way can cut one, and such a
        // body has nothing else to tell where it ends.
        throw HttpError(CURLE_PARTIAL_FILE,
                        std::string(curl_easy_strerror(CURLE_PARTIAL_FILE)) +
                            ": the connection ended without TLS close_notify, and the answer "
                            "gave no length");
    }
    if (transfer.lineLength > 0 && !transfer.HandPiece()) {
        return HttpBodyEnd::kStopped;  // the last piece, where the body ends without a line feed
    }
    return transfer.kept ? HttpBodyEnd::kRead : HttpBodyEnd::kNotRead;
}
