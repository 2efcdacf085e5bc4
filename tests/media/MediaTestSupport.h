// Helpers shared by the media tests: a recording message sink standing in for
// the peer server, waiting for a condition, a named pipe that tells whether
// someone opened it, and an H.264 decoder that tells whether packets decode
// and at what size.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <json/value.h>

#include "media/PeerLiveStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace mediatest {

// Waits (polling) until done() holds or a generous limit passes; returns done().
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A named pipe in place of a file. Code that opens it for reading would wait
// for a writer for good; this lets such a reader go at once (it reads an
// empty file) and remembers that the pipe was opened.
class PipeWatch {
public:
    explicit PipeWatch(std::string path) : path_(std::move(path))
    {
        ::unlink(path_.c_str());
        made_ = ::mkfifo(path_.c_str(), 0600) == 0;
        writer_ = std::thread([this] {
            while (!done_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // only with a reader
                if (fd >= 0) {
                    opened_ = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PipeWatch()
    {
        done_ = true;
        writer_.join();
        ::unlink(path_.c_str());
    }
    bool made() const { return made_; }
    const std::string& path() const { return path_; }
    bool opened() const { return opened_; }

private:
    std::string path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> opened_{false};
    std::thread writer_;
};

struct SentMessage {
    std::string className;
    Json::Value inner;
    std::vector<std::uint8_t> payload;
    SessionId target = kAllSessions;
};

class RecordingSink : public LiveMessageSink {
public:
    void sendLiveMessage(const std::string& className, const Json::Value& inner, const void* payload,
                         std::size_t len, SessionId target) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto* bytes = static_cast<const std::uint8_t*>(payload);
        messages_.push_back({className, inner, std::vector<std::uint8_t>(bytes, bytes + len), target});
    }

    std::vector<SentMessage> messages() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return messages_;
    }

    std::size_t count(const std::string& suffix) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t n = 0;
        for (const auto& m : messages_)
            n += endsWith(m.className, suffix);
        return n;
    }

    static bool endsWith(const std::string& text, const std::string& suffix)
    {
        return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    }

private:
    mutable std::mutex lock_;
    std::vector<SentMessage> messages_;
};

// Decodes H.264 packets one by one, as a phone would.
class H264Checker {
public:
    H264Checker()
    {
        context_ = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
        avcodec_open2(context_, avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
    }
    ~H264Checker()
    {
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    // Feeds one packet; counts the pictures that come out and their size.
    bool feed(const std::vector<std::uint8_t>& bytes)
    {
        av_new_packet(packet_, static_cast<int>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), packet_->data);
        const int sent = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (sent < 0)
            return false;
        while (avcodec_receive_frame(context_, frame_) >= 0) {
            ++pictures;
            width = frame_->width;
            height = frame_->height;
        }
        return true;
    }

    int pictures = 0;
    int width = 0;
    int height = 0;

private:
    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
};

}  // namespace mediatest
