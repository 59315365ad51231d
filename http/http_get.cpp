// SPDX-License-Identifier: MIT
#include "http/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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

bool IsLoopbackHost(const std::string& host) {
    return EqualsNoCase(host, "localhost") || host == "::1" || host.rfind("127.", 0) == 0;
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

// The bytes of a small file (a certificate bundle); false when it cannot be read.
bool ReadSmallFile(const char* path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return file.good() || file.eof();
}

// gzip and deflate, and br where this libcurl can decode it.
const char* AcceptedEncodings() {
    static const char* const encodings = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return (info->features & CURL_VERSION_BROTLI) != 0 ? "gzip, deflate, br" : "gzip, deflate";
    }();
    return encodings;
}

// Always verified; nothing turns this off. The file CURL_CA_BUNDLE names is
// trusted beside the system's store.
void ConfigureTls(CURL* easy, std::string& bundle) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    const char* extra = std::getenv("CURL_CA_BUNDLE");
    if (extra == nullptr || *extra == '\0') {
        return;  // the library's own defaults: the system's store
    }
    // libcurl takes one CA file and one CA folder, and uses both. The named
    // file takes the place of the default file; the system's store stays in
    // use through the default folder. Where the library knows no folder, the
    // default file and the named one are handed over together.
    const char* defaultFolder = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &defaultFolder) == CURLE_OK &&
        defaultFolder != nullptr) {
        curl_easy_setopt(easy, CURLOPT_CAPATH, defaultFolder);
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        return;
    }
    const char* defaultFile = nullptr;
    std::string named;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &defaultFile) != CURLE_OK ||
        defaultFile == nullptr || !ReadSmallFile(defaultFile, bundle) ||
        !ReadSmallFile(extra, named)) {
        // Let the library report an unreadable file as it reports any.
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        return;
    }
    bundle += "\n" + named;
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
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

    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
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
        std::size_t realm = 0;
        while (realm < line.size() && !StartsWithNoCase(line.substr(realm), "realm=")) {
            ++realm;
        }
        if (realm == line.size()) {
            continue;
        }
        std::size_t start = realm + 6;
        std::size_t end;
        if (start < line.size() && line[start] == '"') {
            ++start;
            end = line.find('"', start);
        } else {
            end = line.find_first_of(", \r", start);
        }
        return std::string(line.substr(start, end == std::string::npos ? end : end - start));
    }
    return "";
}

HttpBodyEnd HttpGet(HttpSession& session, const HttpRequest& request, HttpResponse& response,
                    const HttpBody& body) {
    response = HttpResponse{};
    Transfer transfer(session, response, body);
    if (IsReservedInvalidHost(request.target.server)) {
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
    const bool secure = request.target.service == UrlService::kHttps;
    const std::string url = ComposeUrl(request.target);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorText);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, secure ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A connection of its own, closed when the transfer ends.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (IsLoopbackHost(request.target.server)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    std::string bundle;  // kept until the transfer ends
    if (secure) {
        ConfigureTls(easy, bundle);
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
    if (!transfer.headersDone && !transfer.EndHeaders()) {
        return HttpBodyEnd::kNotRead;  // the response ended without its empty line
    }
    if (transfer.lineLength > 0 && !transfer.HandPiece()) {
        return HttpBodyEnd::kStopped;  // the last piece, where the body ends without a line feed
    }
    return transfer.kept ? HttpBodyEnd::kRead : HttpBodyEnd::kNotRead;
}
