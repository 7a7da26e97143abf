/*
 * Answers HTTP requests from canned routes on background threads. The constructor opens the
 * listening socket and starts the acceptor thread; accept_loop then hands each connection to a
 * thread running serve, which reads the request head, counts the hit, copies the matching route,
 * replies and closes. Tests may call set and hits while requests are running, because mutex_
 * guards the routes, counters, handler list and stop flag. The destructor raises that flag, wakes
 * waiting handlers through wake_ and joins every thread before the members go away.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for download tests. It serves canned
// responses by path from its own threads, one per connection, and can stall
// before answering (for time-outs), send the body slowly in pieces, or hang
// up without a reply. Header-only so
// any test program can use it without a build change. POSIX sockets.
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QByteArray>
#include <QString>

namespace bc::test {

// The fields combine: a stall comes first, then either the hang-up or the reply. trickle_ms has no
// effect while trickle_bytes is 0.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    // Wait this long after reading the request before sending anything.
    int stall_ms = 0;
    // Close the connection without any reply.
    bool hang_up = false;
    // When set, the body goes out in pieces of this many bytes with
    // trickle_ms between them (a slow but steady link).
    int trickle_bytes = 0;
    int trickle_ms = 0;
};

class LocalHttpServer {
public:
    LocalHttpServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listen_fd_ < 0) throw std::runtime_error("test server: socket() failed");
        int yes = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so test programs running side by side do not
        // collide. getsockname below reads back the port chosen.
        addr.sin_port = 0;
        if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0) {
            ::close(listen_fd_);
            throw std::runtime_error("test server: bind/listen on 127.0.0.1 failed");
        }
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, since the new thread uses listen_fd_ at once.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    // The acceptor is joined first, so no handler can be added after the list is taken. A handler
    // still waiting for request bytes can delay this by its 2 s poll.
    ~LocalHttpServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        acceptor_.join();
        std::vector<std::thread> handlers;
        {
            std::lock_guard lock(mutex_);
            // Taken out under the lock but joined without it: serve locks mutex_ itself, so
            // joining with it held would deadlock.
            handlers.swap(handlers_);
        }
        for (auto& t : handlers) t.join();
        ::close(listen_fd_);
    }

    // The threads hold this, so the object must stay where it was built.
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // Serves response for path (which starts with "/"); unknown paths get 404.
    void set(const QString& path, HttpResponse response) {
        // A later call for the same path replaces the response; a request that already took its
        // copy keeps the old one.
        std::lock_guard lock(mutex_);
        routes_[path.toStdString()] = std::move(response);
    }

    QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    int port() const { return port_; }

    // Requests received for path so far.
    int hits(const QString& path) const {
        // Requests answered with 404 or a hang-up count too.
        std::lock_guard lock(mutex_);
        auto it = hits_.find(path.toStdString());
        return it == hits_.end() ? 0 : it->second;
    }

private:
    void accept_loop() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            pollfd p{listen_fd_, POLLIN, 0};
            // The 20 ms limit brings the loop back to check stopping_; a plain blocking accept
            // would keep the destructor waiting for a client.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            // Finished threads stay in handlers_ until the destructor joins them.
            std::lock_guard lock(mutex_);
            handlers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    static void send_all(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return instead of a SIGPIPE that would end the test
            // program.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client gave up (time-out): nothing to do
            sent += static_cast<size_t>(n);
        }
    }

    // Like send_all, but tells the caller when the client has gone, so that trickling can stop.
    static bool send_some(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    static const char* reason(int status) {
        switch (status) {
        case 200:
            return "OK";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
        }
    }

    void serve(int fd) {
        std::string request;
        char buf[4096];
        // The head may arrive in several pieces, so the whole text is searched for the blank line
        // each time. Reading also ends at 64 KiB, after 2 s of silence or when the client closes.
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<size_t>(n));
        }
        std::string path = "/";
        const size_t sp1 = request.find(' ');
        const size_t sp2 = sp1 == std::string::npos ? std::string::npos : request.find(' ', sp1 + 1);
        // "GET /a.bin HTTP/1.1" has spaces at 3 and 10, so this takes 6 characters from 4:
        // "/a.bin". A query string stays part of the path, and a request without two spaces counts
        // as "/".
        if (sp2 != std::string::npos) path = request.substr(sp1 + 1, sp2 - sp1 - 1);

        HttpResponse response;
        response.status = 404;
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
            auto it = routes_.find(path);
            // A copy, so the slow sending below needs no lock on the routes.
            if (it != routes_.end()) response = it->second;
        }
        if (response.stall_ms > 0) {
            std::unique_lock lock(mutex_);
            // Waiting releases mutex_, so other connections carry on, and stopping_ ends the stall
            // early.
            wake_.wait_for(lock, std::chrono::milliseconds(response.stall_ms), [this] { return stopping_; });
        }
        if (!response.hang_up) {
            std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                               std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
            if (response.trickle_bytes <= 0) {
                send_all(fd, head + response.body.toStdString());
            } else {
                send_all(fd, head);
                const std::string body = response.body.toStdString();
                // A 10-byte body with trickle_bytes 4 goes out as 4, 4 and 2 bytes, with a pause
                // before each piece, the first included. Stopping the server cuts the body short
                // of its Content-Length.
                for (size_t at = 0; at < body.size(); at += size_t(response.trickle_bytes)) {
                    {
                        std::unique_lock lock(mutex_);
                        if (wake_.wait_for(lock, std::chrono::milliseconds(response.trickle_ms),
                                           [this] { return stopping_; }))
                            break;
                    }
                    if (!send_some(fd, body.substr(at, size_t(response.trickle_bytes)))) break;
                }
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    // Read and written only under mutex_, so a waiting handler cannot miss the change.
    bool stopping_ = false;
    std::map<std::string, HttpResponse> routes_;
    std::map<std::string, int> hits_;
    std::vector<std::thread> handlers_;
};

}  // namespace bc::test
