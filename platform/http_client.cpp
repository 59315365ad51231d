// SPDX-License-Identifier: MIT
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for the network may last before the limits and the
// cancel flag are looked at again.
constexpr long kWaitSliceMs = 50;

bool IsBlankOrControl(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(const char* text, std::size_t length, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (length < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Host names under the reserved top-level name "invalid" never resolve, so
// they fail at once rather than wait for a name server.
bool IsReservedInvalidHost(std::string host) {
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    constexpr const char kSuffix[] = ".invalid";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    if (EqualsNoCase(host, "invalid")) {
        return true;
    }
    return host.size() > kSuffixLength &&
           EqualsNoCase(host.substr(host.size() - kSuffixLength), kSuffix);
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

long Milliseconds(Clock::duration duration) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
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

// ------------------------------------------------------------------ ParseUrl

bool ParseUrl(const char* url, ParsedUrl& parsed) {
    if (url == nullptr) {
        return false;
    }
    std::string text = url;
    while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return IsBlankOrControl(static_cast<unsigned char>(c)); })) {
        return false;
    }
    const std::size_t schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return false;
    }
    const std::string scheme = text.substr(0, schemeEnd);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
        !std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        return false;
    }

    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = text.find_first_of("/?#", authorityStart);
    std::string authority = text.substr(authorityStart, authorityEnd == std::string::npos
                                                            ? std::string::npos
                                                            : authorityEnd - authorityStart);
    // User information in the URL is not used: credentials come from the prompt.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }

    std::string host;
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return false;
        }
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                return false;
            }
            portText = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
        }
    }
    if (host.empty()) {
        return false;
    }

    UrlService service = UrlService::kOther;
    unsigned long port = 80;
    if (EqualsNoCase(scheme, "http")) {
        service = UrlService::kHttp;
    } else if (EqualsNoCase(scheme, "https")) {
        service = UrlService::kHttps;
        port = 443;
    }
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return false;
        }
        port = std::stoul(portText);
        if (port == 0 || port > 65535) {
            return false;
        }
    }

    std::string object;
    if (authorityEnd != std::string::npos) {
        object = text.substr(authorityEnd, text.find('#', authorityEnd) - authorityEnd);
    }
    if (object.empty() || object[0] != '/') {
        object.insert(0, "/");
    }

    parsed.service = service;
    parsed.server = host;
    parsed.object = object;
    parsed.port = static_cast<unsigned short>(port);
    return true;
}

// ---------------------------------------------------------------- HttpSession

HttpSession::HttpSession(std::string agentName, HttpLimits limits, const std::atomic<bool>* cancel)
    : m_agentName(std::move(agentName)),
      m_limits(limits),
      m_cancel(cancel),
      m_deadline(Clock::now() + std::chrono::milliseconds(std::max(0L, limits.totalTimeoutMs))) {
    InitHttpClient();
}

HttpSession::~HttpSession() = default;

std::unique_ptr<HttpConnection> HttpSession::GetHttpConnection(const std::string& server,
                                                               unsigned short port) {
    return std::unique_ptr<HttpConnection>(new HttpConnection(*this, server, port));
}

// ------------------------------------------------------------- HttpConnection

struct CurlMulti {
    CURLM* handle = curl_multi_init();
    ~CurlMulti() {
        if (handle != nullptr) {
            curl_multi_cleanup(handle);
        }
    }
};

HttpConnection::HttpConnection(HttpSession& session, std::string server, unsigned short port)
    : m_session(session),
      m_server(std::move(server)),
      m_port(port),
      m_multi(std::make_shared<CurlMulti>()) {}

HttpConnection::~HttpConnection() = default;

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(const std::string& object) {
    if (m_multi == nullptr || m_multi->handle == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    const bool bracket = m_server.find(':') != std::string::npos;
    std::string url = "http://";
    url += bracket ? "[" + m_server + "]" : m_server;
    url += ":" + std::to_string(m_port) + object;
    auto request = std::unique_ptr<HttpRequest>(new HttpRequest(m_session, m_multi, url));
    if (request->m_easy == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    request->m_server = m_server;
    return request;
}

void HttpConnection::Close() {
    m_multi.reset();
}

// --------------------------------------------------------------- HttpRequest

// libcurl never hands the write callback more than this at once.
static_assert(CURL_MAX_WRITE_SIZE <= HttpRequest::kStageSize);

struct RequestCallbacks {
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnBody(char* data, size_t size, size_t count, void* context);
    static int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

size_t RequestCallbacks::OnHeader(char* data, size_t size, size_t count, void* context) {
    auto& request = *static_cast<HttpRequest*>(context);
    const size_t length = size * count;
    request.m_lastByte = Clock::now();
    if (request.m_headersDone) {
        return length;  // trailers of a chunked body
    }
    if (StartsWithNoCase(data, length, "HTTP/")) {
        // A new response begins (after an interim 1xx one).
        request.m_rawHeaders.clear();
        request.m_status = 0;
        const char* space = static_cast<const char*>(std::memchr(data, ' ', length));
        if (space != nullptr) {
            unsigned status = 0;
            for (const char* c = space + 1; c < data + length && *c >= '0' && *c <= '9'; ++c) {
                status = status * 10 + static_cast<unsigned>(*c - '0');
            }
            request.m_status = status;
        }
    }
    try {
        request.m_rawHeaders.append(data, length);
    } catch (...) {
        // No exception may cross libcurl: end the transfer and rethrow it
        // once libcurl has returned.
        request.m_callbackException = std::current_exception();
        return 0;
    }
    const bool emptyLine =
        (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
    if (emptyLine && (request.m_status >= 200 || request.m_status == 0)) {
        request.m_headersDone = true;
    }
    return length;
}

size_t RequestCallbacks::OnBody(char* data, size_t size, size_t count, void* context) {
    auto& request = *static_cast<HttpRequest*>(context);
    const size_t length = size * count;
    if (length == 0) {
        return 0;
    }
    request.m_lastByte = Clock::now();
    if (!request.m_reading || request.m_stageBegin < request.m_stageEnd) {
        // No reader waits, or the last piece is not read yet: libcurl holds
        // this one until the reader has taken it.
        request.m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    std::memcpy(request.m_stage, data, length);
    request.m_stageBegin = 0;
    request.m_stageEnd = length;
    return length;
}

int RequestCallbacks::OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& request = *static_cast<HttpRequest*>(context);
    long code = 0;
    const char* reason = request.AbortReason(code);
    if (reason == nullptr) {
        return 0;
    }
    request.m_abortCode = code;
    request.m_abortReason = reason;
    return 1;
}

HttpRequest::HttpRequest(HttpSession& session, std::shared_ptr<CurlMulti> multi, std::string url)
    : m_session(session),
      m_multi(std::move(multi)),
      m_url(std::move(url)),
      m_easy(curl_easy_init()) {}

HttpRequest::~HttpRequest() {
    Close();
}

int HttpRequest::AddRequestHeadersIfNew(const char* block) {
    int added = 0;
    if (block == nullptr) {
        return added;
    }
    const char* at = block;
    while (*at != '\0') {
        const char* end = std::strchr(at, '\n');
        std::string line = end != nullptr ? std::string(at, end) : std::string(at);
        at = end != nullptr ? end + 1 : at + line.size();
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.find(':') == std::string::npos) {
            continue;
        }
        const std::string name = HeaderName(line);
        const bool present = std::any_of(m_headers.begin(), m_headers.end(), [&](const auto& h) {
            return EqualsNoCase(HeaderName(h), name.c_str());
        });
        if (!present) {
            m_headers.push_back(line);
            ++added;
        }
    }
    return added;
}

void HttpRequest::SetCredentials(const std::string& user, const std::string& password) {
    m_user = user;
    m_password = password;
    m_hasCredentials = true;
}

std::string HttpRequest::AuthRealm() const {
    std::size_t lineStart = 0;
    while (lineStart < m_rawHeaders.size()) {
        std::size_t lineEnd = m_rawHeaders.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = m_rawHeaders.size();
        }
        const std::string line = m_rawHeaders.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!StartsWithNoCase(line.data(), line.size(), "WWW-Authenticate:")) {
            continue;
        }
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const std::size_t realm = lower.find("realm=");
        if (realm == std::string::npos) {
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
        return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return "";
}

const char* HttpRequest::AbortReason(long& code) const {
    const auto now = Clock::now();
    const std::atomic<bool>* cancel = m_session.CancelFlag();
    if (cancel != nullptr && cancel->load()) {
        code = CURLE_ABORTED_BY_CALLBACK;
        return "the fetch was cancelled";
    }
    if (now >= m_session.Deadline()) {
        code = CURLE_OPERATION_TIMEDOUT;
        return "the fetch took longer than its time limit";
    }
    // The stall clock runs only once the connection is up: until then the
    // connect timeout applies.
    if (m_connectedAt != Clock::time_point{}) {
        const auto since = std::max(m_lastByte, m_connectedAt);
        if (Milliseconds(now - since) >= m_session.Limits().stallTimeoutMs) {
            code = CURLE_OPERATION_TIMEDOUT;
            return "no data arrived within the stall time limit";
        }
    }
    return nullptr;
}

void HttpRequest::ThrowTransferError(long code) {
    std::string description = curl_easy_strerror(static_cast<CURLcode>(code));
    if (code == CURLE_ABORTED_BY_CALLBACK && m_abortReason != nullptr) {
        code = m_abortCode;
        description = curl_easy_strerror(static_cast<CURLcode>(code));
        description += ": ";
        description += m_abortReason;
    } else if (m_errorText[0] != '\0') {
        description += ": ";
        description += m_errorText;
    }
    throw HttpError(code, description);
}

void HttpRequest::Configure() {
    CURL* easy = static_cast<CURL*>(m_easy);
    curl_easy_reset(easy);
    m_errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    if (IsLoopbackHost(m_server)) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    const long left = std::max(1L, Milliseconds(m_session.Deadline() - Clock::now()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, left);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, std::min(left, m_session.Limits().connectTimeoutMs)));

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &RequestCallbacks::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &RequestCallbacks::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &RequestCallbacks::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // The agent name is the User-Agent only when the request carries none
    // of its own: a header in the list takes precedence in libcurl.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_session.AgentName().c_str());
    std::vector<std::string> headers = m_headers;
    // Always ask the server (and any cache on the way) for a fresh copy.
    for (const char* fresh : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        const std::string name = HeaderName(fresh);
        if (std::none_of(headers.begin(), headers.end(), [&](const auto& h) {
                return EqualsNoCase(HeaderName(h), name.c_str());
            })) {
            headers.emplace_back(fresh);
        }
    }
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    m_headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (m_hasCredentials) {
        // Basic sends them with the request itself (one request, not two).
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.c_str());
    }
}

void HttpRequest::StopTransfer() {
    if (m_attached && m_multi != nullptr) {
        curl_multi_remove_handle(m_multi->handle, static_cast<CURL*>(m_easy));
    }
    m_attached = false;
    m_paused = false;
}

template <typename Ready>
void HttpRequest::Drive(Ready ready) {
    CURLM* multi = m_multi->handle;
    CURL* easy = static_cast<CURL*>(m_easy);
    while (!ready() && !m_transferDone) {
        if (m_connectedAt == Clock::time_point{}) {
            long localPort = 0;
            if (curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &localPort) == CURLE_OK &&
                localPort > 0) {
                m_connectedAt = Clock::now();
            }
        }
        long code = 0;
        if (const char* reason = AbortReason(code)) {
            m_abortCode = code;
            m_abortReason = reason;
            StopTransfer();
            ThrowTransferError(CURLE_ABORTED_BY_CALLBACK);
        }
        int running = 0;
        const CURLMcode performed = curl_multi_perform(multi, &running);
        if (performed != CURLM_OK) {
            StopTransfer();
            throw HttpError(CURLE_FAILED_INIT, curl_multi_strerror(performed));
        }
        if (m_callbackException != nullptr) {
            StopTransfer();
            std::rethrow_exception(std::exchange(m_callbackException, nullptr));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                m_transferDone = true;
                m_transferResult = message->data.result;
            }
        }
        if (ready() || m_transferDone) {
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
    }
}

void HttpRequest::SendRequest() {
    if (m_multi == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    StopTransfer();
    m_headersDone = false;
    m_transferDone = false;
    m_transferResult = CURLE_OK;
    m_bodyEnded = false;
    m_status = 0;
    m_rawHeaders.clear();
    m_stageBegin = 0;
    m_stageEnd = 0;
    m_abortReason = nullptr;
    m_connectedAt = {};

    if (IsReservedInvalidHost(m_server)) {
        throw HttpError(CURLE_COULDNT_RESOLVE_HOST,
                        std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) +
                            ": Could not resolve host: " + m_server);
    }
    long code = 0;
    if (const char* reason = AbortReason(code)) {
        m_abortCode = code;
        m_abortReason = reason;
        ThrowTransferError(CURLE_ABORTED_BY_CALLBACK);
    }

    Configure();
    m_lastByte = Clock::now();
    if (curl_multi_add_handle(m_multi->handle, static_cast<CURL*>(m_easy)) != CURLM_OK) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    m_attached = true;
    Drive([this] { return m_headersDone; });
    // Once the headers are in, a failure is the body's: ReadString reports it.
    if (!m_headersDone && m_transferDone && m_transferResult != CURLE_OK) {
        ThrowTransferError(m_transferResult);
    }
}

bool HttpRequest::ReadString(char* buffer, unsigned limit) {
    if (!m_attached || m_bodyEnded) {
        buffer[0] = '\0';
        return false;
    }
    limit = std::max(1u, limit);
    struct ReadingScope {
        bool& reading;
        explicit ReadingScope(bool& flag) : reading(flag) { reading = true; }
        ~ReadingScope() { reading = false; }
    } readingScope(m_reading);
    unsigned length = 0;
    bool complete = false;
    // The time since the last line was the caller's, not the server's.
    m_lastByte = Clock::now();
    while (!complete) {
        if (m_stageBegin < m_stageEnd) {
            const char* from = m_stage + m_stageBegin;
            const size_t available = std::min<size_t>(limit - length, m_stageEnd - m_stageBegin);
            const void* lineFeed = std::memchr(from, '\n', available);
            const size_t take =
                lineFeed != nullptr ? static_cast<const char*>(lineFeed) - from + 1 : available;
            std::memcpy(buffer + length, from, take);
            length += static_cast<unsigned>(take);
            m_stageBegin += take;
            complete = lineFeed != nullptr || length == limit;
            continue;
        }
        if (m_transferDone) {
            break;
        }
        if (m_paused) {
            m_paused = false;
            // Hands the held piece to OnBody at once.
            const CURLcode resumed = curl_easy_pause(static_cast<CURL*>(m_easy), CURLPAUSE_CONT);
            if (resumed != CURLE_OK) {
                buffer[0] = '\0';
                ThrowTransferError(resumed);
            }
            continue;
        }
        Drive([this] { return m_stageBegin < m_stageEnd; });
    }
    buffer[length] = '\0';
    if (complete) {
        return true;
    }
    if (m_transferResult != CURLE_OK) {
        ThrowTransferError(m_transferResult);
    }
    m_bodyEnded = true;
    return length > 0;
}

void HttpRequest::Close() {
    StopTransfer();
    if (m_easy != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(m_easy));
        m_easy = nullptr;
    }
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    m_headerList = nullptr;
    // Wipe the credentials before their memory is given back.
    for (std::string* secret : {&m_user, &m_password}) {
        volatile char* bytes = secret->data();
        for (std::size_t i = 0; i < secret->size(); ++i) {
            bytes[i] = '\0';
        }
        secret->clear();
    }
    m_hasCredentials = false;
    m_multi.reset();
}
