/*
 * Checks and extends addresses with curl's URL parser, and runs GET requests on one curl multi
 * handle. get() validates the address, sets up a Transfer and queues it; onInput() then drives the
 * sockets, lets finish() record the outcome and release() free the curl handle. The caller and the
 * Transfer share the HttpRequest, so a result outlives its transfer. Nothing is locked, so a
 * service and its requests belong to one thread.
 */
#include "engine/http.h"

#include <cassert>
#include <mutex>

#include <curl/curl.h>

#include "engine/log.h"
#include "engine/url_parts.h"

namespace engine {
namespace {

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns a CURLU for the length of a scope.
struct UrlHandle {
    CURLU* url = curl_url();
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() { curl_url_cleanup(url); }

    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
            return std::nullopt;
        }
        // curl allocated the text, so it is copied and then given back through curl_free.
        std::string copy(text);
        curl_free(text);
        return copy;
    }
};

long toMilliseconds(float seconds) {
    // 2.5 becomes 2500. Zero, negative and NaN settings become 0, which curl takes as its default:
    // no limit for the whole transfer, 300 seconds for connecting.
    return seconds > 0.0f ? static_cast<long>(seconds * 1000.0f) : 0L;
}

}  // namespace

std::optional<std::string> appendQuery(std::string_view url, std::span<const QueryParam> params) {
    const std::string base(url);
    UrlHandle handle;
    // An embedded NUL makes the C string shorter than base, so curl would parse only the front
    // part; such an address is refused.
    if (handle.url == nullptr || base.size() != std::string_view(base.c_str()).size() ||
        curl_url_set(handle.url, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) {
        Log::write("appendQuery: \"" + base + "\" is not an absolute URL");
        return std::nullopt;
    }
    // The pairs are spliced in here rather than through curl's query setter,
    // which rewrites percent escapes in lower case.
    const std::optional<std::string> fragment = handle.part(CURLUPART_FRAGMENT);
    // With the fragment gone the URL ends in its query, so pairs can be added at the end. For
    // p?x=1#top the new pair goes in after '&', giving p?x=1&y=2#top.
    curl_url_set(handle.url, CURLUPART_FRAGMENT, nullptr, 0);
    const std::optional<std::string> query = handle.part(CURLUPART_QUERY);
    std::string out = handle.part(CURLUPART_URL).value_or(base);
    // '\0' stands for no separator, for a query that is empty or already ends in '&'.
    char separator = !query ? '?' : (query->empty() || query->back() == '&') ? '\0' : '&';
    detail::appendPairs(out, separator, params);
    if (fragment) {
        out += "#" + *fragment;
    }
    return out;
}

std::string webUrlProblem(std::string_view url, bool allowHttp) {
    if (std::string problem = detail::addressTextProblem(url); !problem.empty()) {
        return problem;
    }
    UrlHandle handle;
    const std::string text(url);
    // Schemes this curl build does not know (javascript:, intent:) must still
    // parse far enough to be named in the refusal.
    if (handle.url == nullptr || curl_url_set(handle.url, CURLUPART_URL, text.c_str(),
                                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return "not an absolute address";
    }
    const std::string scheme = handle.part(CURLUPART_SCHEME).value_or("");
    if (scheme != "https" && !(allowHttp && scheme == "http")) {
        return "scheme \"" + scheme + "\" is not allowed";
    }
    if (handle.part(CURLUPART_HOST).value_or("").empty()) {
        return "no host";
    }
    return {};
}

// ---- service ----

struct HttpService::Transfer {
    // Freed by release(), or by get() when queuing fails, not by a destructor. curl keeps raw
    // pointers to this object, so it must not move while queued.
    CURL* easy = nullptr;
    std::shared_ptr<HttpRequest> request;
    std::size_t maxBodyBytes = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* user) {
        auto& self = *static_cast<Transfer*>(user);
        const std::size_t bytes = size * count;
        std::string& body = self.request->m_body;
        // The body never exceeds the cap, so the subtraction cannot wrap. With a cap of 100 and 90
        // bytes stored, a chunk of 10 fits and one of 11 is refused whole.
        if (bytes > self.maxBodyBytes - body.size()) {
            self.request->m_bodyTooLarge = true;
            return 0;  // stops the transfer with a write error
        }
        body.append(data, bytes);
        return bytes;
    }
};

HttpService::HttpService(Settings settings) : m_settings(std::move(settings)) {
    ensureCurlInitialised();
    m_multi = curl_multi_init();
    if (m_multi == nullptr) {
        Log::write("HttpService: the transfer engine could not be created; requests will fail");
    }
}

HttpService::~HttpService() {
    while (!m_transfers.empty()) {
        HttpRequest& r = *m_transfers.back()->request;
        // Callers may still hold the request, so it is marked as ended before release() destroys
        // the transfer that leads to it.
        r.m_error = "aborted";
        r.m_done = true;
        release(m_transfers.size() - 1);
    }
    if (m_multi != nullptr) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
    }
}

std::shared_ptr<const HttpRequest> HttpService::get(std::string_view url) {
    auto request = std::shared_ptr<HttpRequest>(new HttpRequest(std::string(url)));
    // Ends the request on the spot; it never enters m_transfers, so onInput() does not see it.
    auto fail = [&](std::string why) {
        // The query may carry an account name or a key: it never reaches the log.
        const std::string shown = request->m_url.substr(0, request->m_url.find_first_of("?#"));
        Log::write("HttpService: GET \"" + shown + "\" refused: " + why);
        request->m_error = std::move(why);
        request->m_done = true;
        return request;
    };
    if (std::string problem = webUrlProblem(url, m_settings.allowHttp); !problem.empty()) {
        return fail(std::move(problem));
    }
    if (m_multi == nullptr) {
        return fail("no transfer engine");
    }
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (t->easy == nullptr) {
        return fail("no transfer handle");
    }
    t->request = request;
    t->maxBodyBytes = m_settings.maxBodyBytes;
    const char* protocols = m_settings.allowHttp ? "http,https" : "https";
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request->m_url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // With redirects off, a 3xx reply is the final one and finish() reports it as an HTTP status
    // error.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, m_settings.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(m_settings.maxRedirects));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                     toMilliseconds(m_settings.connectTimeoutSeconds));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, toMilliseconds(m_settings.timeoutSeconds));
    // Turns down a reply whose announced length is over the cap before its body arrives;
    // Transfer::write covers lengths that were not announced.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(m_settings.maxBodyBytes));
    curl_easy_setopt(e, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    // Signals would reach the game's own handlers; the threaded resolver needs none.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (curl_multi_add_handle(static_cast<CURLM*>(m_multi), e) != CURLM_OK) {
        // The transfer is not in m_transfers yet, so release() will not clean up this handle.
        curl_easy_cleanup(e);
        return fail("the transfer could not be started");
    }
    m_transfers.push_back(std::move(t));
    return request;
}

void HttpService::onInput() {
    // Also covers a null m_multi, since get() queues nothing without it.
    if (m_transfers.empty()) {
        return;
    }
    auto* multi = static_cast<CURLM*>(m_multi);
    // A request nobody holds any more is abandoned rather than finished.
    for (std::size_t i = m_transfers.size(); i-- > 0;) {
        // A count of 1 is the transfer's own reference. Walking backwards keeps the indices still
        // to visit valid when release() erases one.
        if (m_transfers[i]->request.use_count() == 1) {
            release(i);
        }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        assert(t != nullptr);
        // Only marks the request. Removing the handle would invalidate msg, so releasing waits
        // until the queue has been read.
        finish(*t, msg->data.result);
    }
    for (std::size_t i = m_transfers.size(); i-- > 0;) {
        if (m_transfers[i]->request->m_done) {
            release(i);
        }
    }
}

void HttpService::finish(Transfer& t, int curlCode) {
    HttpRequest& r = *t.request;
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    r.m_status = status;
    const auto code = static_cast<CURLcode>(curlCode);
    // Tested before the general case because a stop in Transfer::write arrives as a plain write
    // error, whose text would hide the cause.
    if (r.m_bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.m_error =
            "response body larger than " + std::to_string(m_settings.maxBodyBytes) + " bytes";
    } else if (code != CURLE_OK) {
        r.m_error = t.errorBuffer[0] != '\0' ? t.errorBuffer : curl_easy_strerror(code);
    } else if (status < 200 || status > 299) {
        r.m_error = "HTTP status " + std::to_string(status);
    }
    r.m_done = true;
}

void HttpService::release(std::size_t index) {
    Transfer& t = *m_transfers[index];
    // The easy handle has to leave the multi handle before it is cleaned up. The erase below
    // destroys the Transfer, so t must not be used after it.
    curl_multi_remove_handle(static_cast<CURLM*>(m_multi), t.easy);
    curl_easy_cleanup(t.easy);
    m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace engine
