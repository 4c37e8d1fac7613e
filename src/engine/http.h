#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace engine {

// Percent-encodes everything but the unreserved characters of RFC 3986
// (letters, digits, '-', '.', '_', '~'), byte by byte, so UTF-8 text comes out
// as its encoded bytes and a space as "%20".
std::string urlEncode(std::string_view text);

struct QueryParam {
    std::string_view key;
    std::string_view value;
};

// Appends key=value pairs, each side encoded with urlEncode, to the query of an
// absolute URL, after any query it already has. nullopt (logged) when `url`
// does not parse as an absolute URL.
std::optional<std::string> appendQuery(std::string_view url, std::span<const QueryParam> params);
inline std::optional<std::string> appendQuery(std::string_view url,
                                              std::initializer_list<QueryParam> params) {
    return appendQuery(url, std::span<const QueryParam>(params.begin(), params.size()));
}

// Why `url` is not an absolute https (or, with allowHttp, http) address with a
// host; empty when it is one. Control characters, spaces and NULs are refused
// before parsing so that nothing downstream sees a truncated or split address.
std::string webUrlProblem(std::string_view url, bool allowHttp);

// One GET request. The service fills it in while the engine runs; callers keep
// the shared handle and poll it, typically from a task. Dropping every handle
// to an unfinished request aborts it.
class HttpRequest {
  public:
    const std::string& url() const { return m_url; }
    // True once the request has ended, successfully or not; nothing changes after.
    bool done() const { return m_done; }
    bool succeeded() const { return m_done && m_error.empty(); }
    // Why the request failed: the transport's reason, a refused address, a body
    // over the cap, an abort, or "HTTP status N" for a status outside 200-299
    // (the body of such a reply is kept). Empty otherwise.
    const std::string& error() const { return m_error; }
    // The final HTTP status; 0 when no reply arrived.
    long status() const { return m_status; }
    // Complete only once done(); partial while the reply is arriving.
    const std::string& body() const { return m_body; }

  private:
    friend class HttpService;
    explicit HttpRequest(std::string url) : m_url(std::move(url)) {}

    std::string m_url;
    std::string m_body;
    std::string m_error;
    long m_status = 0;
    bool m_done = false;
    bool m_bodyTooLarge = false;
};

// GET requests on a non-blocking transfer engine, advanced once a frame in
// onInput() so that a reply which arrived between frames is visible to every
// component and task of the frame that follows. Nothing here waits on the
// network: each frame does what the sockets allow and returns.
class HttpService final : public EngineService {
  public:
    struct Settings {
        float connectTimeoutSeconds = 10.0f;
        // The whole transfer, connect included.
        float timeoutSeconds = 30.0f;
        bool allowHttp = false;
        std::size_t maxBodyBytes = std::size_t{1} << 20;
        // Redirects are followed only to the allowed schemes; 0 follows none.
        int maxRedirects = 5;
        std::string userAgent = "casting-engine/0.1";
    };

    HttpService() : HttpService(Settings{}) {}
    explicit HttpService(Settings settings);
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;
    // Aborts every unfinished request; their handles read as failed.
    ~HttpService() override;

    // Starts a GET. A refused address gives a request that is already done
    // with an error and has touched no network.
    std::shared_ptr<const HttpRequest> get(std::string_view url);

    std::size_t activeCount() const { return m_transfers.size(); }
    const Settings& settings() const { return m_settings; }

    void onInput() override;

  private:
    struct Transfer;

    void finish(Transfer& t, int curlCode);
    void release(std::size_t index);

    Settings m_settings;
    void* m_multi = nullptr;  // CURLM*, kept opaque so that users need no curl headers
    std::vector<std::unique_ptr<Transfer>> m_transfers;
};

}  // namespace engine
