// The node program's HTTP service: it plays offline, so every request ends
// at once with an error and the game goes on without what it asked for (the
// country lookup falls back as it does offline). The page asks over fetch
// (http_fetch.cpp).
#include <memory>
#include <string>

#include "engine/http.h"

namespace engine {

struct HttpService::Transfer {};

HttpService::HttpService(Settings settings) : m_settings(std::move(settings)) {}

HttpService::~HttpService() = default;

std::shared_ptr<const HttpRequest> HttpService::get(std::string_view url) {
    auto request = std::shared_ptr<HttpRequest>(new HttpRequest(std::string(url)));
    const std::string problem = webUrlProblem(url, m_settings.allowHttp);
    request->m_error = problem.empty() ? "no network in this build" : problem;
    request->m_done = true;
    return request;
}

void HttpService::onInput() {}

void HttpService::finish(Transfer&, int) {}

void HttpService::release(std::size_t) {}

}  // namespace engine
