/*
 * Checks the HTTP service and the query-string helpers against a real socket server that runs on
 * its own thread in the test process. A test asks the service for a server URL, steps the engine
 * until the request handle reports done, then reads status, body and error from the handle and the
 * connection or hang-up counts from the server. The counts and the stop flag shared between the
 * two threads are atomic, and the list of request targets sits behind a mutex. Since the server
 * runs on real time, waiting is done in a loop that pairs each engine step with a short sleep.
 */
#include "engine/http.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// A one-connection-at-a-time HTTP server on 127.0.0.1 with scripted replies,
// chosen by path:
//   /ok          200 "hello"
//   /missing     404 "not here"
//   /echo...     200, the request target, a newline and the User-Agent
//   /slow        200 headers and a few bytes of a longer body, then silence
//   /big         200 with a Content-Length of 4096
//   /big-stream  200, 4096 bytes without a length, ended by closing
//   /to-ok       302 to /ok
//   /to-ftp      302 to ftp:// on this very server
//   /hangup      closes without replying
class LoopbackServer {
  public:
    LoopbackServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so test processes running side by side don't
        // collide; getsockname below reads back the one chosen.
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(m_listener, 8) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ADD_FAILURE() << "loopback server could not listen";
        }
        m_port = ntohs(addr.sin_port);
        // Started last, because run() reads m_listener without a lock and needs it bound and
        // listening.
        m_thread = std::thread([this] { run(); });
    }
    ~LoopbackServer() {
        // The flag must be set before the join, or run() would never return. The listener is
        // closed only after the join, since the thread polls it until then.
        m_stop = true;
        m_thread.join();
        close(m_listener);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string url(std::string_view path) const {
        // The path is appended as it stands, so it must bring its own leading slash.
        return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }
    int connections() const { return m_connections; }
    int hangups() const { return m_hangups; }
    std::vector<std::string> targets() const {
        std::lock_guard lock(m_mutex);
        return m_targets;
    }

  private:
    void run() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // The 20 ms limit bounds how long a stop request goes unnoticed. A timeout (0) and an
            // error (negative) both lead back to the check of m_stop.
            if (poll(&p, 1, 20) <= 0) {
                continue;
            }
            const int client = accept(m_listener, nullptr, nullptr);
            if (client >= 0) {
                // Counted on accept, before anything is read, so a client that connects but sends
                // nothing still shows up in connections().
                ++m_connections;
                serve(client);
                close(client);
            }
        }
    }

    // Waits for readable data or a closed peer; false once the server stops.
    bool waitReadable(int fd) const {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            // A closed peer also makes poll return a positive value; callers tell the two apart by
            // the recv that follows, which then gives 0 or an error.
            if (poll(&p, 1, 20) > 0) {
                return true;
            }
        }
        return false;
    }

    static void sendAll(int fd, std::string_view data) {
        while (!data.empty()) {
            // One send may take only part of the data, so the loop drops what went out and sends
            // the rest. MSG_NOSIGNAL turns a write to a departed client into an error return;
            // without it SIGPIPE could end the test process, for instance when the client stops
            // reading /big at its size cap.
            const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            data.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // extraHeaders must be empty or end in \r\n, because Content-Length follows it directly. The
    // length is taken from the body, so "hello" is announced as 5.
    static std::string reply(std::string_view statusLine, std::string_view extraHeaders,
                             std::string_view body) {
        return "HTTP/1.1 " + std::string(statusLine) + "\r\n" + std::string(extraHeaders) +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               std::string(body);
    }

    void serve(int fd) {
        std::string head;
        char buffer[4096];
        // A request head may arrive in several pieces, so reading goes on until the blank line
        // that ends it.
        while (head.find("\r\n\r\n") == std::string::npos) {
            if (!waitReadable(fd)) {
                return;
            }
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                return;  // not HTTP, or the peer gave up
            }
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // For "GET /ok HTTP/1.1" the first space is at 3, so start is 4; the next space is at 7,
        // and substr(4, 3) gives "/ok".
        const std::size_t start = head.find(' ') + 1;
        const std::string target = head.substr(start, head.find(' ', start) - start);
        {
            // The enclosing block releases the lock before any reply is sent; otherwise /slow
            // would hold it for as long as its client stays connected.
            std::lock_guard lock(m_mutex);
            m_targets.push_back(target);
        }
        if (target == "/ok") {
            sendAll(fd, reply("200 OK", "", "hello"));
        } else if (target == "/missing") {
            sendAll(fd, reply("404 Not Found", "", "not here"));
        } else if (target.starts_with("/echo")) {
            // The search is case-sensitive, and 12 is the length of "User-Agent: ". Without that
            // header the second line of the reply is empty.
            const std::size_t ua = head.find("User-Agent: ");
            const std::string agent = ua == std::string::npos
                                          ? ""
                                          : head.substr(ua + 12, head.find("\r\n", ua) - ua - 12);
            sendAll(fd, reply("200 OK", "", target + "\n" + agent));
        } else if (target == "/slow") {
            // Only 7 of the 1000 announced bytes are sent, so the client can't regard the reply as
            // complete and has to time out or give up.
            sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npartial");
            // Hold the connection until the client hangs up.
            while (waitReadable(fd)) {
                // Only a closed or failed connection counts as a hang-up; leaving the loop because
                // the server stops does not.
                if (recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    ++m_hangups;
                    return;
                }
            }
        } else if (target == "/big") {
            sendAll(fd, reply("200 OK", "", std::string(4096, 'x')));
        } else if (target == "/big-stream") {
            // With no Content-Length, the body ends where run() closes the socket after serve()
            // returns.
            sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(4096, 'y'));
        } else if (target == "/to-ok") {
            sendAll(fd, reply("302 Found", "Location: /ok\r\n", ""));
        } else if (target == "/to-ftp") {
            const std::string location =
                "Location: ftp://127.0.0.1:" + std::to_string(m_port) + "/file\r\n";
            sendAll(fd, reply("302 Found", location, ""));
        }
        // Anything else, /hangup among them, is closed unanswered.
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<int> m_hangups{0};
    // Mutable so that the const targets() can lock it.
    mutable std::mutex m_mutex;
    std::vector<std::string> m_targets;
    std::thread m_thread;
};

// A port that refuses connections: bound once, then released.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still zero here, so the kernel chooses one. The socket never listens,
    // and getsockname has to run before close to learn the number.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Engine frames are instant; the sockets need real time to pass between them.
template <class Pred>
bool stepUntil(Engine& engine, Pred pred, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the first step, so one that already holds costs no frame. It
    // is tested once more after the loop, so a change made by the last step before the deadline
    // still counts.
    while (!pred() && std::chrono::steady_clock::now() < deadline) {
        engine.step();
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

// The one-second timeouts end /slow well inside the five seconds stepUntil allows, and the
// 1024-byte cap lies below the 4096 bytes of /big and /big-stream. Plain http has to be allowed
// because the loopback server speaks nothing else.
HttpService::Settings testSettings() {
    return {.connectTimeoutSeconds = 1.0f,
            .timeoutSeconds = 1.0f,
            .allowHttp = true,
            .maxBodyBytes = 1024,
            .userAgent = "engine-test/1"};
}

class HttpTest : public ::testing::Test {
  protected:
    bool finish(const HttpRequest& r) {
        return stepUntil(engine, [&] { return r.done(); });
    }

    // The order of these members matters: they are destroyed in reverse, so the engine goes while
    // the server is still running, and the log capture outlasts both. http is initialized from
    // engine and must come after it.
    LogCapture log;
    LoopbackServer server;
    Engine engine;
    HttpService& http = engine.addService<HttpService>(testSettings());
};

// ---------------------------------------------------------------------------
// Replies

struct ReplyCase {
    const char* path;
    // Zero means that no status line was ever received, as with /hangup.
    long status;
    const char* body;           // nullptr: not checked
    const char* errorFragment;  // nullptr: must succeed
};

TEST_F(HttpTest, RepliesEndAsScripted) {
    const ReplyCase cases[] = {
        {"/ok", 200, "hello", nullptr},
        {"/to-ok", 200, "hello", nullptr},  // same-scheme redirect followed
        {"/missing", 404, "not here", "HTTP status 404"},
        {"/big", 200, nullptr, "larger than 1024 bytes"},
        {"/big-stream", 200, nullptr, "larger than 1024 bytes"},
        {"/to-ftp", 302, nullptr, "ftp"},
        {"/hangup", 0, "", "Empty reply"},
        {"/slow", 200, nullptr, "timed out"},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.path);
        // The server's count runs on across the cases, so each case measures only its own
        // increase.
        const int connectionsBefore = server.connections();
        auto r = http.get(server.url(c.path));
        ASSERT_TRUE(finish(*r));
        EXPECT_EQ(r->status(), c.status);
        if (c.body != nullptr) {
            EXPECT_EQ(r->body(), c.body);
        }
        // Reading stops at the cap instead of buffering the whole reply.
        EXPECT_LE(r->body().size(), 1024u);
        if (c.errorFragment == nullptr) {
            EXPECT_TRUE(r->succeeded()) << r->error();
            EXPECT_EQ(r->error(), "");
        } else {
            EXPECT_FALSE(r->succeeded());
            EXPECT_NE(r->error().find(c.errorFragment), std::string::npos) << r->error();
        }
        // The ftp redirect points back at this server: following it would
        // have opened a second connection.
        const int expectedConnections = std::string_view(c.path) == "/to-ok" ? 2 : 1;
        // Every scripted reply closes its connection, so following /to-ok takes a second one: one
        // for the 302 and one for /ok.
        EXPECT_EQ(server.connections() - connectionsBefore, expectedConnections);
        EXPECT_EQ(http.activeCount(), 0u);
    }
}

TEST_F(HttpTest, RefusedConnectionFails) {
    auto r = http.get("http://127.0.0.1:" + std::to_string(closedPort()) + "/ok");
    ASSERT_TRUE(finish(*r));
    EXPECT_FALSE(r->succeeded());
    EXPECT_NE(r->error(), "");
    EXPECT_EQ(r->status(), 0);
}

TEST_F(HttpTest, ConcurrentRequestsKeepTheirOwnReplies) {
    auto a = http.get(server.url("/echo?a=1"));
    auto missing = http.get(server.url("/missing"));
    auto b = http.get(server.url("/echo?b=2"));
    // Checked before any step, so all three requests are in flight together. The server answers
    // them one after another, and a mix-up between handles would show in the echoed targets.
    EXPECT_EQ(http.activeCount(), 3u);
    ASSERT_TRUE(stepUntil(engine, [&] { return a->done() && b->done() && missing->done(); }));
    EXPECT_EQ(a->body(), "/echo?a=1\nengine-test/1");
    EXPECT_EQ(b->body(), "/echo?b=2\nengine-test/1");
    EXPECT_EQ(missing->status(), 404);
}

TEST_F(HttpTest, DisallowedAddressesFailAtOnceWithoutNetwork) {
    // Default settings instead of testSettings(), so even the loopback server's own address must
    // be turned down.
    HttpService& strict = engine.addService<HttpService>(HttpService::Settings{});  // https only
    const std::string cases[] = {
        server.url("/ok"),  // http while it is not allowed
        "ftp" + server.url("/").substr(4),
        "file:///etc/passwd",
        "gopher://127.0.0.1/",
        "/ok",
        "https://",
        "https://host/a b",
        std::string("https://host/\0x", 15),
        "",
    };
    for (const std::string& url : cases) {
        SCOPED_TRACE(url);
        log.clear();
        auto r = strict.get(url);
        // No step has run yet, so the refusal has to be complete when get() returns.
        EXPECT_TRUE(r->done());
        EXPECT_NE(r->error(), "");
        EXPECT_TRUE(log.contains("refused"));
    }
    EXPECT_EQ(strict.activeCount(), 0u);
    // A connection opened by mistake needs frames and real time to reach the server thread;
    // reading the count straight away could miss it.
    engine.stepFrames(5);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(server.connections(), 0);

    // A refused address may carry an account name in its query: the log
    // shows the address without it.
    log.clear();
    strict.get(server.url("/lookup?username=secret-account&lat=1"));
    // The quote directly after /lookup shows that the logged address ends before the question
    // mark.
    EXPECT_TRUE(log.contains("/lookup\""));
    EXPECT_FALSE(log.contains("secret-account"));
}

// ---------------------------------------------------------------------------
// Aborts

TEST_F(HttpTest, DroppingTheLastHandleAbortsTheTransfer) {
    auto r = http.get(server.url("/slow"));
    // Waiting for the first body bytes makes sure the transfer is under way, so that dropping the
    // handle interrupts a live connection.
    ASSERT_TRUE(stepUntil(engine, [&] { return !r->body().empty(); }));
    r.reset();
    engine.step();
    EXPECT_EQ(http.activeCount(), 0u);
    // The server notices the closed socket on its own thread, hence the wait instead of a direct
    // check.
    EXPECT_TRUE(stepUntil(
        engine, [&] { return server.hangups() == 1; }, 2s));
}

TEST_F(HttpTest, DestroyingTheServiceAbortsUnfinishedRequests) {
    // Declared outside the block so that the handle outlives both the local engine and its service
    // and can still be read afterwards.
    std::shared_ptr<const HttpRequest> r;
    {
        Engine local;
        HttpService& service = local.addService<HttpService>(testSettings());
        r = service.get(server.url("/slow"));
        ASSERT_TRUE(stepUntil(local, [&] { return !r->body().empty(); }));
    }
    EXPECT_TRUE(r->done());
    EXPECT_EQ(r->error(), "aborted");
    EXPECT_TRUE(stepUntil(
        engine, [&] { return server.hangups() == 1; }, 2s));
}

// ---------------------------------------------------------------------------
// Query strings

TEST(UrlEncode, EncodesAllButUnreservedBytes) {
    // Encoding works on bytes, not characters: ü is C3 BC in UTF-8 and becomes %C3%BC. The
    // explicit length 2 keeps the leading NUL in the last input.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"user name", "user%20name"},
        {"a&b=c", "a%26b%3Dc"},
        {"+/?#%", "%2B%2F%3F%23%25"},
        {"Zürich", "Z%C3%BCrich"},
        {std::string_view("\0\n", 2), "%00%0A"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(urlEncode(in), out) << in;
    }
}

TEST(AppendQuery, AppendsEncodedPairsAfterAnyExistingQuery) {
    EXPECT_EQ(appendQuery("https://geo.example/countryCode",
                          {{"lat", "51.5"}, {"lng", "-0.12"}, {"username", "a b&c=d"}}),
              "https://geo.example/countryCode?lat=51.5&lng=-0.12&username=a%20b%26c%3Dd");
    // An existing query is continued with & instead of a second question mark, and the = inside
    // the key is encoded so it can't pass for the separator.
    EXPECT_EQ(appendQuery("https://h/p?x=1", {{"k=", "é"}}), "https://h/p?x=1&k%3D=%C3%A9");
    EXPECT_EQ(appendQuery("https://h/p", {}), "https://h/p");
    // The pairs go in front of the fragment, since whatever follows # is not part of the query.
    EXPECT_EQ(appendQuery("https://h/p#top", {{"a", "b"}}), "https://h/p?a=b#top");

    LogCapture log;
    EXPECT_EQ(appendQuery("not a url", {{"a", "b"}}), std::nullopt);
    EXPECT_TRUE(log.contains("not a url"));
}

TEST_F(HttpTest, EncodedQueryArrivesIntact) {
    const auto url = appendQuery(server.url("/echo"),
                                 {{"lat", "-33.9"}, {"username", "user name&x=1"}, {"q", "ü"}});
    ASSERT_TRUE(url.has_value());
    auto r = http.get(*url);
    ASSERT_TRUE(finish(*r));
    // The server echoes the target undecoded, so a value encoded twice or not at all would differ
    // here.
    EXPECT_EQ(r->body(), "/echo?lat=-33.9&username=user%20name%26x%3D1&q=%C3%BC\nengine-test/1");
}

}  // namespace
}  // namespace engine
