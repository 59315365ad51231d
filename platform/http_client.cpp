// SPDX-License-Identifier: MIT
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/secret_wipe.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for the network may last before the limits and the
// cancel flag are looked at again.
constexpr long kWaitSliceMs = 50;

// Bytes from 0x80 up do not count, so UTF-8 text passes. The parameter is unsigned because a
// negative char would compare as less than 0x20.
bool IsBlankOrControl(unsigned char c) {
    return c <= 0x20 || c == 0x7f;
}

// Host names under the reserved top-level name "invalid" never resolve, so
// they fail at once rather than wait for a name server.
bool IsReservedInvalidHost(std::string host) {
    // A trailing dot only marks a name as fully qualified: "shop.invalid." is judged as
    // "shop.invalid".
    if (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    constexpr const char kSuffix[] = ".invalid";
    constexpr std::size_t kSuffixLength = sizeof kSuffix - 1;
    if (EqualsNoCase(host, "invalid")) {
        return true;
    }
    // The length test keeps the subtraction from wrapping and asks for at least one character
    // before the suffix.
    return host.size() > kSuffixLength &&
           EqualsNoCase(host.substr(host.size() - kSuffixLength), kSuffix);
}

// The comparison is on the text alone; no name is resolved. The IPv6 address stands without
// brackets because ParseUrl removes them. Configure uses the answer to bypass a proxy.
bool IsLoopbackHost(const std::string& host) {
    return EqualsNoCase(host, "localhost") || host == "::1" || host.rfind("127.", 0) == 0;
}

// The name of a header line ("Accept" of "Accept: text/*").
std::string HeaderName(const std::string& line) {
    // Without a colon find gives npos and the whole line comes back. Blanks before the colon are
    // dropped, so "Accept : a" and "Accept: b" count as the same header.
    std::string name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.pop_back();
    }
    return name;
}

// The bytes of a small file (a certificate bundle); false when it cannot be read.
bool ReadSmallFile(const char* path, std::string& bytes) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The buffer iterators leave the stream's state as opening set it, so this tells whether the
    // file could be opened. An empty file counts as read.
    return file.good() || file.eof();
}

// gzip and deflate, and br where this libcurl can decode it.
const char* AcceptedEncodings() {
    // Worked out once, on the first call, even when several threads arrive together.
    static const char* const encodings = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        return (info->features & CURL_VERSION_BROTLI) != 0 ? "gzip, deflate, br" : "gzip, deflate";
    }();
    return encodings;
}

// Fractions are cut off, so half a millisecond becomes 0. Configure therefore raises its results
// to at least 1.
long Milliseconds(Clock::duration duration) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

// libcurl's global set-up has to precede its other calls, and threads must not race through it.
// The flag makes late callers wait until the first is done; both the HttpSession constructor and
// ResolveUrl come through here.
void InitHttpClient() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Cuts the text to fit and terminates it: a buffer of 8 bytes gets at most 7 characters. A
// shortened message still returns true; false means there was no buffer to write to.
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
    // Blanks at the end are forgiven, but one at the front or inside makes the URL unreadable.
    // This also keeps line breaks out of the server name and the object.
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
    const auto isLetter = [](char c) { return IsAsciiLetter(static_cast<unsigned char>(c)); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (!isLetter(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), [&](char c) {
            return isLetter(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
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
    // The last @ is the divider, so an @ within the user information does not end up in the host
    // name.
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }

    std::string host;
    std::string portText;
    // Brackets enclose an IPv6 address, whose own colons must not be taken for the one before the
    // port. "[::1]:8080" gives "::1" and "8080"; ComposeUrl puts the brackets back.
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
        // The first colon divides, so "a:b:c" leaves "b:c" as the port, which fails the digit test
        // below.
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
    // An empty port, as in "host:", keeps the default. The limit of five digits keeps stoul within
    // range; 99999 gets past it and is refused by the range test.
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), isDigit)) {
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

// The port is written out even when it is the scheme's default. Any service other than https is
// composed as http.
std::string ComposeUrl(const ParsedUrl& parsed) {
    std::string url = parsed.service == UrlService::kHttps ? "https://" : "http://";
    url += parsed.server.find(':') != std::string::npos ? "[" + parsed.server + "]" : parsed.server;
    url += ":" + std::to_string(parsed.port) + parsed.object;
    return url;
}

bool ResolveUrl(const std::string& base, const std::string& reference, std::string& resolved) {
    InitHttpClient();
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    // Any scheme is parsed, so that the caller can tell a location that is
    // not http from one that cannot be read.
    constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
    if (url == nullptr ||
        curl_url_set(url.get(), CURLUPART_URL, base.c_str(), kFlags) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), kFlags) != CURLUE_OK) {
        return false;
    }
    char* text = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || text == nullptr) {
        return false;
    }
    // Copied first, because the text is libcurl's allocation and has to go back through curl_free.
    // The output is left alone on every failing path.
    resolved = text;
    curl_free(text);
    return true;
}

// ---------------------------------------------------------------- HttpSession

HttpSession::HttpSession(std::string agentName, FetchLimits limits, const std::atomic<bool>* cancel,
                         HttpFeatures features)
    : m_agentName(std::move(agentName)),
      m_limits(limits),
      m_features(features),
      m_cancel(cancel),
      m_deadline(Clock::now() + std::chrono::milliseconds(std::max(0L, limits.totalTimeoutMs))) {
    // The deadline is already running: it counts from the construction of the session, not from
    // the first request, and the requests of a session share it.
    InitHttpClient();
}

// With a limit of 120 s, a wait of 40 s moves the end to 160 s after the start. A transfer already
// configured keeps the timeout it gave to libcurl; the later deadline reaches libcurl with the
// next SendRequest.
void HttpSession::ExcludeFromLimits(Clock::duration waited) {
    if (waited > Clock::duration::zero()) {
        m_deadline += waited;
    }
}

HttpSession::~HttpSession() = default;

// Neither this nor OpenRequest touches the network: the connection to the server is made by
// SendRequest, anew for each sending.
std::unique_ptr<HttpConnection> HttpSession::GetHttpConnection(const std::string& server,
                                                               unsigned short port, bool secure) {
    return std::unique_ptr<HttpConnection>(new HttpConnection(*this, server, port, secure));
}

// ------------------------------------------------------------- HttpConnection

struct CurlMulti {
    // Null when libcurl cannot create it; OpenRequest tests for that before a request is built.
    // The handle is cleaned up when its last owner lets go, be it the thread, a connection or a
    // request.
    CURLM* handle = curl_multi_init();
    ~CurlMulti() {
        if (handle != nullptr) {
            curl_multi_cleanup(handle);
        }
    }
};

namespace {

// The libcurl handles of one thread, kept from one fetch to the next so that
// no fetch builds them anew. Nothing of a fetch outlives it in them that a
// server could see: every transfer opens its own connection and closes it
// when it ends, and no TLS session is resumed.
struct ThreadHandles {
    // Members are destroyed after the destructor's body has run, so the easy handle is freed
    // before the thread gives up its share of the multi handle.
    std::shared_ptr<CurlMulti> multi;
    CURL* easy = nullptr;
    // True while a request holds the easy handle; a second request open at the same time gets a
    // handle of its own.
    bool easyLent = false;
    ~ThreadHandles() {
        if (easy != nullptr) {
            curl_easy_cleanup(easy);
        }
    }
};

// One set for each thread, because a libcurl handle must not be used by two threads at once. A
// request also has to be closed on the thread that opened it, since GiveBackEasy looks up the set
// of the thread it runs on.
ThreadHandles& Handles() {
    thread_local ThreadHandles handles;
    return handles;
}

std::shared_ptr<CurlMulti> ThreadMulti() {
    ThreadHandles& handles = Handles();
    if (handles.multi == nullptr) {
        handles.multi = std::make_shared<CurlMulti>();
    }
    return handles.multi;
}

// The thread's easy handle while no other request holds it, else one of its own.
CURL* TakeEasy(bool& lent) {
    ThreadHandles& handles = Handles();
    lent = !handles.easyLent;
    if (!lent) {
        return curl_easy_init();
    }
    if (handles.easy == nullptr) {
        handles.easy = curl_easy_init();
    }
    // Stays false when no handle could be created, so the next request tries again. OpenRequest
    // turns the null into an error.
    handles.easyLent = handles.easy != nullptr;
    return handles.easy;
}

// The reset drops the request's options, among them the pointers to its error buffer, header list
// and callbacks, so nothing in the kept handle leads to a request that is gone. The handle must
// have left the multi handle before this; HttpRequest::Close sees to the order.
void GiveBackEasy(CURL* easy, bool lent) {
    if (lent) {
        curl_easy_reset(easy);
        Handles().easyLent = false;
    } else {
        curl_easy_cleanup(easy);
    }
}

}  // namespace

HttpConnection::HttpConnection(HttpSession& session, std::string server, unsigned short port,
                               bool secure)
    : m_session(session),
      m_server(std::move(server)),
      m_port(port),
      m_secure(secure),
      m_multi(ThreadMulti()) {}

HttpConnection::~HttpConnection() = default;

std::unique_ptr<HttpRequest> HttpConnection::OpenRequest(const std::string& object) {
    // m_multi is null once Close has been called, so a closed connection opens no more requests.
    if (m_multi == nullptr || m_multi->handle == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    ParsedUrl target;
    target.service = m_secure ? UrlService::kHttps : UrlService::kHttp;
    target.server = m_server;
    target.port = m_port;
    target.object = object;
    auto request = std::unique_ptr<HttpRequest>(
        new HttpRequest(m_session, m_multi, ComposeUrl(target), m_secure));
    if (request->m_easy == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    // SendRequest and Configure judge the bare host name, which the composed URL holds only
    // together with its scheme and port.
    request->m_server = m_server;
    return request;
}

// Gives up only this object's share. Requests already open hold their own and can be read to the
// end.
void HttpConnection::Close() {
    m_multi.reset();
}

// --------------------------------------------------------------- HttpRequest

struct RequestCallbacks {
    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnBody(char* data, size_t size, size_t count, void* context);
    static int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

// libcurl passes one complete header line for each call. Returning anything but the full length
// makes it end the transfer.
size_t RequestCallbacks::OnHeader(char* data, size_t size, size_t count, void* context) {
    auto& request = *static_cast<HttpRequest*>(context);
    const size_t length = size * count;
    request.m_lastByte = Clock::now();
    if (request.m_headersDone) {
        return length;  // trailers of a chunked body
    }
    if (StartsWithNoCase(std::string_view(data, length), "HTTP/")) {
        // A new response begins (after an interim 1xx one).
        request.m_rawHeaders.clear();
        request.m_status = 0;
        // "HTTP/1.1 200 OK" gives 200, the digits after the first space. Without a space the
        // status stays 0.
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
    // An empty line closes a block of headers, with or without the carriage return.
    const bool emptyLine =
        (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
    // Only a 1xx answer is followed by another one; any other status, one
    // out of range included, ends the headers here.
    const bool interim = request.m_status >= 100 && request.m_status < 200;
    if (emptyLine && !interim) {
        // This is what lets Drive return to SendRequest; from here on later header lines only
        // refresh the time of the last byte.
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
    if (request.m_handler == nullptr) {
        // Body bytes that came with the headers: libcurl holds them until
        // the body is read.
        request.m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Cuts the body into pieces that end with a line feed or at the limit, whichever comes first.
    // With a limit of 4, "abcdef\ngh" gives "abcd" and "ef\n", and "gh" waits in the buffer for
    // the next chunk or for the end of the body, where ReadPieces hands it over.
    const char* at = data;
    const char* const end = data + length;
    char* const line = request.m_line;
    const unsigned limit = request.m_lineLimit;
    while (at < end) {
        // m_lineLength is below the limit whenever a round starts, so there is room for at least
        // one byte and the loop always advances.
        const auto room = static_cast<std::size_t>(limit - request.m_lineLength);
        const std::size_t available =
            std::min<std::size_t>(room, static_cast<std::size_t>(end - at));
        const void* lineFeed = std::memchr(at, '\n', available);
        const std::size_t take =
            lineFeed != nullptr
                ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - at) + 1
                : available;
        std::memcpy(line + request.m_lineLength, at, take);
        request.m_lineLength += static_cast<unsigned>(take);
        at += take;
        if (lineFeed == nullptr && request.m_lineLength < limit) {
            break;  // the piece goes on in the next chunk
        }
        // The length returns to zero so that the next piece starts at the front of the buffer. A
        // full piece holds limit bytes and the terminator follows it, so the caller's buffer needs
        // limit + 1 bytes.
        const unsigned pieceLength = std::exchange(request.m_lineLength, 0u);
        line[pieceLength] = '\0';
        if (!request.m_handler(request.m_handlerContext, line, pieceLength)) {
            request.m_handlerStopped = true;
            return 0;  // ends the transfer
        }
    }
    return length;
}

// Lets libcurl itself notice a cancel or a time limit while it is working. Any result but 0 ends
// the transfer with CURLE_ABORTED_BY_CALLBACK, which hides the cause; the cause is kept here for
// ThrowTransferError.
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

// TakeEasy sets m_easyLent while m_easy is being initialised, so m_easyLent has to come first
// among the members, or an initialiser of its own would overwrite the answer.
HttpRequest::HttpRequest(HttpSession& session, std::shared_ptr<CurlMulti> multi, std::string url,
                         bool secure)
    : m_session(session),
      m_multi(std::move(multi)),
      m_url(std::move(url)),
      m_secure(secure),
      m_easy(TakeEasy(m_easyLent)) {}

HttpRequest::~HttpRequest() {
    Close();
}

// Takes lines ended by LF or CR LF and returns how many were added. The first header of a name
// wins, within one block as well: "Accept: a" followed by "accept: b" adds one. Lines without a
// colon are passed over. The headers take effect with the next SendRequest, which builds its list
// from m_headers.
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
            return EqualsNoCase(HeaderName(h), name);
        });
        if (!present) {
            m_headers.push_back(line);
            ++added;
        }
    }
    return added;
}

// Only stores them: the next SendRequest passes them to libcurl, and Close wipes them.
void HttpRequest::SetCredentials(const std::string& user, const std::string& password) {
    m_user = user;
    m_password = password;
    m_hasCredentials = true;
}

std::string HttpRequest::AuthRealm() const {
    // Searches the headers of the latest response for the first WWW-Authenticate line that names a
    // realm. Basic realm="Staff area" gives Staff area; without any realm the result is empty.
    std::size_t lineStart = 0;
    while (lineStart < m_rawHeaders.size()) {
        std::size_t lineEnd = m_rawHeaders.find('\n', lineStart);
        if (lineEnd == std::string::npos) {
            lineEnd = m_rawHeaders.size();
        }
        const std::string line = m_rawHeaders.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (!StartsWithNoCase(line, "WWW-Authenticate:")) {
            continue;
        }
        std::size_t realm = 0;
        while (realm < line.size() &&
               !StartsWithNoCase(std::string_view(line).substr(realm), "realm=")) {
            ++realm;
        }
        if (realm == line.size()) {
            continue;
        }
        // Skips the six characters of "realm=". A quoted value may hold blanks and commas and runs
        // to the next quote; an unquoted one ends at a comma, a blank or the carriage return.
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

// Asked by Drive between waits and by OnProgress within libcurl. The cancel flag comes first, so a
// cancelled fetch is not reported as a timeout. The code is written only when a reason is
// returned.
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
        // Counts from the later of the two times. Sent at 0 s and connected at 4 s with nothing
        // received, a limit of 30 s runs out at 34 s, not at 30 s.
        const auto since = std::max(m_lastByte, m_connectedAt);
        if (Milliseconds(now - since) >= m_session.Limits().stallTimeoutMs) {
            code = CURLE_OPERATION_TIMEDOUT;
            return "no data arrived within the stall time limit";
        }
    }
    return nullptr;
}

void HttpRequest::ThrowTransferError(long code) {
    // Builds the message from libcurl's general text for the code, followed by a colon and the
    // detail where there is one. This method does not return.
    std::string description = curl_easy_strerror(static_cast<CURLcode>(code));
    if (code == CURLE_OUT_OF_MEMORY && !m_headersDone && m_callbackException == nullptr) {
        // libcurl refuses a header line longer than it accepts with "out of
        // memory" and no detail: say what happened instead.
        description = "Header too large: a response header line is longer than " +
                      std::to_string(CURL_MAX_HTTP_HEADER) + " bytes";
    } else if (code == CURLE_ABORTED_BY_CALLBACK && m_abortReason != nullptr) {
        // Puts the recorded cause in place of the general abort code, so callers see a time limit
        // as CURLE_OPERATION_TIMEDOUT and only a cancel as an abort.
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
    // The same request can be sent again, for instance with credentials added, so each sending
    // starts from libcurl's defaults.
    curl_easy_reset(easy);
    // libcurl writes here only when it has a detail to give, so text from an earlier sending must
    // not remain. The buffer is not copied and has to last as long as the handle refers to it.
    m_errorText[0] = '\0';
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorText);
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work in a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, m_secure ? "https" : "http");
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (m_secure) {
        ConfigureTls();
    }
    if (m_session.Features().compression) {
        // libcurl sends the list as Accept-Encoding and hands over the body decoded.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, AcceptedEncodings());
    }
    // A redirect comes back as an ordinary response, with its status and headers, rather than
    // being followed inside libcurl.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // A connection of its own, closed when the transfer ends.
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    if (IsLoopbackHost(m_server)) {
        // An empty string turns the proxy off, even one named in the environment; leaving the
        // option unset would not.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }

    // At least 1, because libcurl reads 0 as no limit for the whole transfer and as its own
    // default for connecting. With 8000 ms left and a connect limit of 15000, both timeouts become
    // 8000.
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
    // Without this libcurl does not call the progress callback at all.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // The agent name is the User-Agent only when the request carries none
    // of its own: a header in the list takes precedence in libcurl.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, m_session.AgentName().c_str());
    // A copy, so the two headers below join this sending only and m_headers keeps just what the
    // caller added. A header of the same name from the caller is left as it is.
    std::vector<std::string> headers = m_headers;
    // Always ask the server (and any cache on the way) for a fresh copy.
    for (const char* fresh : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        const std::string name = HeaderName(fresh);
        if (std::none_of(headers.begin(), headers.end(),
                         [&](const auto& h) { return EqualsNoCase(HeaderName(h), name); })) {
            headers.emplace_back(fresh);
        }
    }
    // The reset above has already detached the old list from the handle, so it can be freed.
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    // libcurl keeps the pointer and does not copy the list, so it has to live until the transfer
    // is over; Close or the next Configure frees it.
    m_headerList = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (m_hasCredentials) {
        // Basic sends them with the request itself (one request, not two).
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_password.c_str());
    }
}

void HttpRequest::ConfigureTls() {
    CURL* easy = static_cast<CURL*>(m_easy);
    // Always verified; nothing turns this off.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Every fetch is a new TLS session, as it is a new connection.
    curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    // The curl command reads this variable but libcurl does not, so it is applied by hand.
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
    std::string certificates;
    // Without a readable default file there is nothing to join, and the named file is used alone.
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &defaultFile) != CURLE_OK ||
        defaultFile == nullptr || !ReadSmallFile(defaultFile, certificates)) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        return;
    }
    std::string named;
    if (!ReadSmallFile(extra, named)) {
        // Let the library report the unreadable file as it reports any.
        curl_easy_setopt(easy, CURLOPT_CAINFO, extra);
        return;
    }
    // The line feed keeps the first certificate of the named file on a line of its own when the
    // default file does not end with one.
    certificates += "\n" + named;
    // The copy flag is needed because the joined text is a local that is gone before the transfer
    // starts.
    curl_blob blob{certificates.data(), certificates.size(), CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
}

// Can be called at any time and more than once. The easy handle has to leave the multi handle
// before it is reset, freed or added again. m_transferDone and m_transferResult are kept.
void HttpRequest::StopTransfer() {
    if (m_attached && m_multi != nullptr) {
        curl_multi_remove_handle(m_multi->handle, static_cast<CURL*>(m_easy));
    }
    m_attached = false;
    m_paused = false;
}

template <typename Ready>
void HttpRequest::Drive(Ready ready) {
    // Runs the transfer until ready() holds or libcurl reports its end. A failed transfer does not
    // throw here: its result stays in m_transferResult for the caller to judge. A cancel, a time
    // limit, an error of the multi handle or a stored callback exception stops the transfer and
    // throws.
    CURLM* multi = m_multi->handle;
    CURL* easy = static_cast<CURL*>(m_easy);
    while (!ready() && !m_transferDone) {
        if (m_connectedAt == Clock::time_point{}) {
            // A local port shows that the connection is up; from this moment the stall limit
            // applies.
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
        // Looked at before the transfer's result, which would show only the write error that the
        // callback's return value caused.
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
        // Leaves without the wait below when this round has already brought what was asked for.
        if (ready() || m_transferDone) {
            break;
        }
        // Returns early when there is network activity. The bound makes sure the cancel flag and
        // the limits are looked at again even when the server is silent.
        curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
    }
}

void HttpRequest::SendRequest() {
    // Close has given up the multi handle, so a closed request cannot be sent again.
    if (m_multi == nullptr) {
        throw HttpError(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    }
    // Sends the request and returns once the headers are in; the body is left for ReadPieces. What
    // remains of an earlier sending is taken off first and its state cleared, so that an old
    // status, header or time cannot be taken for the new response's.
    StopTransfer();
    m_headersDone = false;
    m_transferDone = false;
    m_transferResult = CURLE_OK;
    m_bodyEnded = false;
    m_status = 0;
    m_rawHeaders.clear();
    m_lineLength = 0;
    m_abortReason = nullptr;
    m_connectedAt = {};

    if (IsReservedInvalidHost(m_server)) {
        throw HttpError(CURLE_COULDNT_RESOLVE_HOST,
                        std::string(curl_easy_strerror(CURLE_COULDNT_RESOLVE_HOST)) +
                            ": Could not resolve host: " + m_server);
    }
    // The session may have been cancelled or run out of time before this request; then no
    // connection is tried. The stall limit cannot apply yet, as m_connectedAt has just been
    // cleared.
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
    // Once the headers are in, a failure is the body's: ReadPieces reports it.
    if (!m_headersDone && m_transferDone && m_transferResult != CURLE_OK) {
        ThrowTransferError(m_transferResult);
    }
}

bool HttpRequest::ReadPieces(char* lineBuffer, unsigned limit, PieceHandler handler,
                             void* context) {
    // Nothing was sent, the transfer was stopped, or the body was already read to its end: the
    // handler is not called and the result is true.
    if (!m_attached || m_bodyEnded) {
        return true;
    }
    // Lends the caller's buffer and handler to OnBody for the length of this call. The destructor
    // takes them back on a throw too, so OnBody cannot write into a buffer the caller no longer
    // owns; without a handler it pauses instead.
    struct ReaderScope {
        HttpRequest& request;
        ReaderScope(HttpRequest& r, char* line, unsigned lineLimit, PieceHandler h, void* c)
            : request(r) {
            request.m_line = line;
            // A limit of 0 would leave OnBody no room and its loop would never advance.
            request.m_lineLimit = std::max(1u, lineLimit);
            request.m_lineLength = 0;
            request.m_handler = h;
            request.m_handlerContext = c;
            request.m_handlerStopped = false;
        }
        ~ReaderScope() {
            request.m_handler = nullptr;
            request.m_handlerContext = nullptr;
            request.m_line = nullptr;
        }
    } reader(*this, lineBuffer, limit, handler, context);
    if (m_paused) {
        m_paused = false;
        // The transfer can end while it is paused (a cancel or a time limit
        // seen by the progress callback): its own result is what happened,
        // and a paused handle without a transfer cannot be resumed.
        if (m_transferDone && m_transferResult != CURLE_OK) {
            StopTransfer();
            ThrowTransferError(m_transferResult);
        }
        // Hands the held bytes to OnBody at once.
        const CURLcode resumed = curl_easy_pause(static_cast<CURL*>(m_easy), CURLPAUSE_CONT);
        // Tested before the result of resuming: a handler that stops makes libcurl report a write
        // error, but here it is the caller's own choice and returns false instead of throwing.
        if (m_handlerStopped) {
            StopTransfer();
            return false;
        }
        if (resumed != CURLE_OK) {
            ThrowTransferError(resumed);
        }
    }
    Drive([this] { return m_handlerStopped; });
    if (m_handlerStopped) {
        StopTransfer();
        return false;
    }
    // Pieces handed over before the failure stay delivered; an unfinished one in the buffer is
    // dropped with the throw.
    if (m_transferResult != CURLE_OK) {
        ThrowTransferError(m_transferResult);
    }
    m_bodyEnded = true;
    if (m_lineLength > 0) {
        // The last piece, where the body ends without a line feed.
        const unsigned pieceLength = std::exchange(m_lineLength, 0u);
        lineBuffer[pieceLength] = '\0';
        // The transfer is over, so the handler's answer ends nothing here; it only becomes the
        // result.
        return handler(context, lineBuffer, pieceLength);
    }
    return true;
}

// The order matters: the handle leaves the multi handle, then is reset or freed, and only then is
// the header list it pointed to released. The multi handle goes last, since StopTransfer needs it.
// A second call finds nothing left to do, so the destructor may follow an explicit Close.
void HttpRequest::Close() {
    StopTransfer();
    if (m_easy != nullptr) {
        GiveBackEasy(static_cast<CURL*>(m_easy), m_easyLent);
        m_easy = nullptr;
    }
    curl_slist_free_all(static_cast<curl_slist*>(m_headerList));
    m_headerList = nullptr;
    WipeSecret(m_user);
    WipeSecret(m_password);
    m_hasCredentials = false;
    m_multi.reset();
}
