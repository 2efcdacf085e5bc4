// Test helper: a small HTTP server on 127.0.0.1 that answers each path with a
// canned response and records which paths were asked for.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Serves HTTP on a loopback port chosen by the kernel, one connection at a time, on a background
// thread. The constructor binds port 0, reads the real port back for url, and starts serve. serve
// polls the listener every 50 ms so it notices stop_, and answer reads up to the blank line that
// ends the headers. It takes the path between the first two spaces, records it, and sends the
// route set for that path or a 404. routes_, requested_ and stalled_ are shared with the test
// thread under lock_, and a stalled response wakes waitStalled through changed_.
class LoopbackHttpServer {
public:
    // A response whose stall is true sends its text and then holds the
    // connection open until the server stops.
    struct Response {
        // The complete response bytes, status line and headers included, sent exactly as stored.
        std::string raw;
        bool stall = false;
    };

    LoopbackHttpServer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        // Port 0 was bound, so the port actually assigned is read back with getsockname.
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpServer()
    {
        // Setting stop_ ends serve's loop, and any stalled answer, within one 50 ms poll, so join
        // returns.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    static Response ok(const std::string& body, const std::string& status = "200 OK")
    {
        // Content-Length is the body's byte count, and Connection: close tells the client the
        // connection ends after this response.
        return {"HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body};
    }

    void set(const std::string& path, Response response)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A later set for the same path replaces the earlier response.
        routes_[path] = std::move(response);
    }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requested()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Returns a copy taken under the lock, so the server thread can keep appending.
        return requested_;
    }
    // Blocks until a stalled response has been sent.
    void waitStalled()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // stalled_ is never cleared, so after the first stall every later call returns at once.
        changed_.wait(guard, [this] { return stalled_; });
    }

private:
    bool readable(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        // Waits at most 50 ms; a timeout or an error gives false.
        return ::poll(&p, 1, 50) > 0;
    }

    void serve()
    {
        while (!stop_) {
            if (!readable(listener_)) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            answer(fd);
            ::close(fd);
        }
    }

    void answer(int fd)
    {
        std::string request;
        char buffer[4096];
        // Reads until "\r\n\r\n" appears. stop_ also ends the wait, and a closed or failed recv
        // drops the connection without an answer.
        while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
            if (!readable(fd)) continue;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t start = request.find(' ') + 1;
        // For "GET /a?x=1 HTTP/1.1" the path is "/a?x=1", so routes must include any query.
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Response response = ok("not here", "404 Not Found");
        {
            std::lock_guard<std::mutex> guard(lock_);
            requested_.push_back(path);
            if (const auto it = routes_.find(path); it != routes_.end()) response = it->second;
        }
        ::send(fd, response.raw.data(), response.raw.size(), MSG_NOSIGNAL);
        if (!response.stall) return;
        {
            std::lock_guard<std::mutex> guard(lock_);
            stalled_ = true;
        }
        // Keeps the connection open after the flag is set, polling until the destructor sets
        // stop_.
        changed_.notify_all();
        while (!stop_) readable(fd);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::map<std::string, Response> routes_;
    std::vector<std::string> requested_;
    bool stalled_ = false;
};
