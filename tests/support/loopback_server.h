#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test {

// An HTTP/1.1 server on 127.0.0.1 (port chosen by the system) with scripted
// replies chosen by path, the query left off. One connection at a time, each
// closed after its reply. Paths without a script get 404.
//
// A reply with `hold` set is kept back until release() is called, so a test
// that steps game frames quickly decides exactly in which frame it arrives;
// a held reply whose client hangs up is dropped.
class LoopbackServer {
  public:
    struct Reply {
        int status = 200;
        std::string body{};
        std::string contentType = "text/plain";
        // Wall-clock wait before the reply is sent.
        std::chrono::milliseconds delay{0};
        bool hold = false;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    void route(std::string path, Reply reply);
    // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    std::string url(std::string_view pathAndQuery = "") const;
    int port() const { return m_port; }

    // Requests whose head arrived so far.
    int requestCount() const { return m_requests.load(); }
    // Their request lines ("GET /json.gp HTTP/1.1") and targets ("/json.gp?a=1").
    std::vector<std::string> requestLines() const;
    std::vector<std::string> targets() const;
    // Held replies not yet sent or dropped.
    int heldCount() const { return m_held.load(); }
    // Sends every reply held at this moment; later ones are held again.
    void release();

  private:
    void run();
    void serve(int fd);
    bool waitReadable(int fd, int timeoutMs) const;
    void holdUntilReleased(int fd);

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::atomic<int> m_held{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::uint64_t m_releaseGeneration = 0;
    std::map<std::string, Reply, std::less<>> m_routes;
    std::vector<std::string> m_requestLines;
    std::vector<std::string> m_targets;
    std::thread m_thread;
};

// A loopback port that refuses connections: bound once, then released.
int closedLoopbackPort();

}  // namespace test
