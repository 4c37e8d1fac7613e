/*
 * Runs a small HTTP server on the loopback interface, so tests can exercise a real client without
 * a network. The constructor opens a port and starts one thread, which accepts a connection, reads
 * the request head, records it, answers from the route table and closes. Routes, records and hold
 * state are shared with the test's threads under one mutex. A reply marked as held waits until
 * release(), the client's departure or the destructor.
 */
#include "support/loopback_server.h"

#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test {

namespace {

// Checked before each append, so a head can pass this limit by up to one 4096-byte buffer before
// the connection is dropped.
constexpr std::size_t kMaxHead = 64 * 1024;

void sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; without it SIGPIPE could end the test process.
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Port 0 lets the kernel pick a free port, and getsockname() writes the choice back into addr. The
// caller owns the returned descriptor; on failure it is -1 and nothing stays open.
int bindLoopback(sockaddr_in& addr) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    sockaddr_in addr{};
    m_listener = bindLoopback(addr);
    // On failure no thread starts, and the destructor copes with that through its joinable() and
    // descriptor checks.
    if (m_listener < 0 || listen(m_listener, 8) != 0) {
        std::fprintf(stderr, "LoopbackServer: could not listen on 127.0.0.1\n");
        return;
    }
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_released.notify_all();
    if (m_thread.joinable()) {
        // The thread polls the listener, so it must have ended before the descriptor is closed.
        m_thread.join();
    }
    if (m_listener >= 0) {
        close(m_listener);
    }
}

void LoopbackServer::route(std::string path, Reply reply) {
    std::lock_guard lock(m_mutex);
    m_routes.insert_or_assign(std::move(path), std::move(reply));
}

std::string LoopbackServer::url(std::string_view pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(pathAndQuery);
}

std::vector<std::string> LoopbackServer::requestLines() const {
    std::lock_guard lock(m_mutex);
    return m_requestLines;
}

std::vector<std::string> LoopbackServer::targets() const {
    std::lock_guard lock(m_mutex);
    return m_targets;
}

void LoopbackServer::release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_releaseGeneration;
        // Counted as released at once, not when the server thread wakes: a
        // test that waits for every unheld reply must then wait for these.
        m_held = 0;
    }
    m_released.notify_all();
}

void LoopbackServer::run() {
    while (!m_stop) {
        pollfd p{m_listener, POLLIN, 0};
        // The short timeout lets the loop notice m_stop even when no client connects.
        if (poll(&p, 1, 10) <= 0) {
            continue;
        }
        const int client = accept(m_listener, nullptr, nullptr);
        if (client >= 0) {
            // Served on this same thread, so a held or delayed reply keeps later clients waiting
            // in the listen queue.
            serve(client);
            close(client);
        }
    }
}

bool LoopbackServer::waitReadable(int fd, int timeoutMs) const {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

void LoopbackServer::holdUntilReleased(int fd) {
    std::unique_lock lock(m_mutex);
    ++m_held;
    // Remembering the generation means only a release() made after this point frees the reply, not
    // an earlier one.
    const std::uint64_t generation = m_releaseGeneration;
    while (!m_stop && m_releaseGeneration == generation) {
        m_released.wait_for(lock, std::chrono::milliseconds(5));
        // A client that gives up shows as readable with nothing to read.
        char probe;
        // MSG_PEEK leaves any bytes in place; a result of 0 means the client has closed.
        if (waitReadable(fd, 0) && recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) {
            break;
        }
    }
    // After a release() the count is already 0, so decrementing again would spoil it. Only a
    // client that left or a stop still has to be taken off.
    if (m_releaseGeneration == generation) {
        --m_held;
    }
}

void LoopbackServer::serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        while (!waitReadable(fd, 10)) {
            if (m_stop) {
                return;
            }
        }
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || head.size() > kMaxHead) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    // For "GET /a?x=1 HTTP/1.1" start is 4, the target is "/a?x=1" and the path used for the
    // lookup is "/a".
    const std::size_t start = line.find(' ') + 1;
    const std::string target = line.substr(start, line.find(' ', start) - start);
    const std::string path = target.substr(0, target.find('?'));
    Reply reply{.status = 404, .body = "not found"};
    {
        std::lock_guard lock(m_mutex);
        m_requestLines.push_back(line);
        m_targets.push_back(target);
        if (auto it = m_routes.find(path); it != m_routes.end()) {
            // Copied, so the lock is free during the hold, the delay and the send, and route() may
            // replace the entry meanwhile.
            reply = it->second;
        }
    }
    // Counted before the hold, so a test can see that a request has arrived while its reply is
    // still waiting.
    ++m_requests;
    if (reply.hold) {
        holdUntilReleased(fd);
    }
    if (reply.delay.count() > 0) {
        std::this_thread::sleep_for(reply.delay);
    }
    sendAll(fd, "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                    "\r\nContent-Type: " + reply.contentType +
                    "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                    "\r\nConnection: close\r\n\r\n" + reply.body);
}

// Binds a port and closes it again without listening, which yields a port where a connection
// should be refused. Nothing reserves it afterwards, so use it promptly.
int closedLoopbackPort() {
    sockaddr_in addr{};
    const int fd = bindLoopback(addr);
    if (fd < 0) {
        return 1;
    }
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace test
