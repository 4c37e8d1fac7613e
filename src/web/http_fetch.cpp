// The page's HTTP service: GET requests over the browser's fetch(). A request
// runs in the browser while the game plays; onInput() looks at each one once
// a frame, so a reply that came between frames is seen by the whole frame
// that follows, as with the desktop's transfers. The country lookup's web
// services answer only if they allow other sites to read them (CORS); when
// they do not, the request fails and the lookup falls back as it does
// offline.
#include <memory>
#include <string>

#include "engine/http.h"
#include "web/js_bridge.h"

namespace engine {

struct HttpService::Transfer {
    int id = 0;
    std::shared_ptr<HttpRequest> request;
};

namespace {
int nextTransferId = 1;
}  // namespace

HttpService::HttpService(Settings settings) : m_settings(std::move(settings)) {}

HttpService::~HttpService() {
    for (std::size_t i = m_transfers.size(); i-- > 0;) {
        m_transfers[i]->request->m_error = "aborted";
        m_transfers[i]->request->m_done = true;
        release(i);
    }
}

std::shared_ptr<const HttpRequest> HttpService::get(std::string_view url) {
    auto request = std::shared_ptr<HttpRequest>(new HttpRequest(std::string(url)));
    if (const std::string problem = webUrlProblem(url, m_settings.allowHttp); !problem.empty()) {
        request->m_error = problem;
        request->m_done = true;
        return request;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextTransferId++;
    transfer->request = request;
    casting_http_start(transfer->id, request->m_url.c_str(),
                       static_cast<int>(m_settings.timeoutSeconds * 1000.0f),
                       static_cast<int>(m_settings.maxBodyBytes), m_settings.allowHttp ? 1 : 0,
                       m_settings.maxRedirects > 0 ? 1 : 0);
    m_transfers.push_back(std::move(transfer));
    return request;
}

void HttpService::onInput() {
    for (std::size_t i = m_transfers.size(); i-- > 0;) {
        Transfer& t = *m_transfers[i];
        // A request nobody holds any more is abandoned rather than finished.
        if (t.request.use_count() == 1) {
            release(i);
            continue;
        }
        const int status = casting_http_poll(t.id);
        if (status < 0) {
            continue;
        }
        finish(t, status);
        release(i);
    }
}

void HttpService::finish(Transfer& t, int status) {
    HttpRequest& r = *t.request;
    r.m_status = status;
    r.m_error = web::takeJsString(casting_http_error(t.id));
    const int size = casting_http_body_size(t.id);
    r.m_body.assign(static_cast<std::size_t>(size), '\0');
    if (size > 0) {
        casting_http_body_copy(t.id, r.m_body.data());
    }
    r.m_done = true;
}

void HttpService::release(std::size_t index) {
    casting_http_release(m_transfers[index]->id);
    m_transfers.erase(m_transfers.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace engine
