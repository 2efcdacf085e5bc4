// A scripted sound server for tests of the code that captures sound: its
// sources, which of them open, the monitor's format and the signal every
// open stream delivers are set by the test, and every open is recorded.
// Streams deliver their signal at the pace of the steady clock, as a device
// would, and a wake ends a read at once.
#pragma once

#include "platform/AudioCapture.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat::testing {

// Plays the sound server for the code under test. Setters script the server state, the sources,
// the monitor and the signal. The AudioCapture overrides list and open sources, and every open
// attempt is logged. Each open stream reads its frames from the signal at wall-clock pace. All
// scripted state sits behind lock_, and live_ counts streams that are not yet destroyed.
class ScriptedAudioCapture : public AudioCapture {
public:
    struct Source {
        std::string name;
        std::string description;
        // A source with opens false is listed but refuses to open.
        bool opens = true;
    };
    struct Open {
        std::string source;  // the source's name, or "monitor"
        AudioFormat asked;   // the format asked for (the monitor's own for the monitor)
        bool opened = false;
    };
    // Writes frames [firstFrame, firstFrame + frames) of the signal in the
    // stream's format to out.
    using Signal = std::function<void(std::int64_t firstFrame, int frames, const AudioFormat& format,
                                      std::uint8_t* out)>;

    // A sine of the given frequency and amplitude (0..1) on every channel.
    static Signal tone(double hz, double amplitude)
    {
        // The phase comes from the absolute frame index first + i, so consecutive reads continue
        // the wave without a jump. For example, at 48000 Hz a 1000 Hz tone reaches its peak, v =
        // amplitude, at frame 12.
        return [hz, amplitude](std::int64_t first, int frames, const AudioFormat& format, std::uint8_t* out) {
            for (int i = 0; i < frames; ++i) {
                const double v =
                    amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(first + i) / format.sampleRate);
                for (int c = 0; c < format.channels; ++c) {
                    // Only two sample layouts are written: a 4-byte float when isFloat is set,
                    // otherwise a 2-byte signed integer scaled by 32767.
                    if (format.isFloat) {
                        const float f = static_cast<float>(v);
                        std::memcpy(out, &f, 4);
                        out += 4;
                    } else {
                        const auto s = static_cast<std::int16_t>(v * 32767.0);
                        std::memcpy(out, &s, 2);
                        out += 2;
                    }
                }
            }
        };
    }

    void setServerUp(bool up)
    {
        std::lock_guard<std::mutex> g(lock_);
        serverUp_ = up;
    }
    void setSources(std::vector<Source> sources)
    {
        std::lock_guard<std::mutex> g(lock_);
        sources_ = std::move(sources);
    }
    void setMonitor(const AudioFormat& format, bool opens)
    {
        std::lock_guard<std::mutex> g(lock_);
        monitorFormat_ = format;
        monitorOpens_ = opens;
    }
    void setSignal(Signal signal)
    {
        std::lock_guard<std::mutex> g(lock_);
        signal_ = std::move(signal);
    }

    std::vector<Open> opens() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return opens_;
    }
    // Streams opened and not yet released.
    int liveStreams() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return live_;
    }

    bool listSources(std::vector<AudioSourceInfo>& out) override
    {
        std::lock_guard<std::mutex> g(lock_);
        // The output is cleared before the server check, so a server that is down gives an empty
        // list and false.
        out.clear();
        if (!serverUp_)
            return false;
        for (const Source& s : sources_)
            out.push_back({s.name, s.description});
        return true;
    }

    std::unique_ptr<AudioCaptureStream> openSource(const std::string& name, const AudioFormat& format, int,
                                                   std::string* error) override
    {
        std::lock_guard<std::mutex> g(lock_);
        // An unknown name leaves opens false, so the open is refused but still recorded. If names
        // repeat, the last match decides. The unnamed int parameter is ignored.
        bool opens = false;
        for (const Source& s : sources_)
            if (s.name == name)
                opens = s.opens;
        return record(name, format, serverUp_ && opens, error);
    }

    std::unique_ptr<AudioCaptureStream> openMonitor(std::string* error) override
    {
        std::lock_guard<std::mutex> g(lock_);
        // The monitor is always opened in its own scripted format, and that format is what gets
        // recorded as asked.
        return record("monitor", monitorFormat_, serverUp_ && monitorOpens_, error);
    }

private:
    class Stream final : public AudioCaptureStream {
    public:
        // The signal is copied when the stream opens, so a later setSignal affects only streams
        // opened after it. The steady-clock start time is what framesDue measures from.
        Stream(ScriptedAudioCapture& owner, const AudioFormat& format, Signal signal)
            : owner_(owner), format_(format), signal_(std::move(signal)), opened_(std::chrono::steady_clock::now())
        {
        }
        ~Stream() override
        {
            // Uses the owner's lock and counter, so a stream must be destroyed before the
            // ScriptedAudioCapture that made it.
            std::lock_guard<std::mutex> g(owner_.lock_);
            --owner_.live_;
        }
        AudioFormat format() const override { return format_; }

        ReadResult read(std::vector<std::uint8_t>& out, std::size_t maxBytes, int waitMs) override
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            const std::size_t frameBytes = static_cast<std::size_t>(format_.frameBytes());
            std::unique_lock<std::mutex> g(lock_);
            for (;;) {
                if (woken_)
                    return ReadResult::Woken;
                const std::int64_t due = framesDue();
                // Frames are appended after whatever out already holds. room is how many whole
                // frames still fit below maxBytes. For example, at 48000 Hz, 10 ms after open 480
                // frames are due. With 0 delivered, 8-byte frames and maxBytes 3840 on an empty
                // out, 480 frames are written.
                const std::size_t room = maxBytes > out.size() ? (maxBytes - out.size()) / frameBytes : 0;
                const auto n = static_cast<int>(std::min<std::int64_t>(due - delivered_, static_cast<std::int64_t>(room)));
                if (n > 0) {
                    const std::size_t at = out.size();
                    out.resize(at + static_cast<std::size_t>(n) * frameBytes);
                    if (signal_)
                        signal_(delivered_, n, format_, out.data() + at);
                    else
                        std::memset(out.data() + at, 0, static_cast<std::size_t>(n) * frameBytes);
                    delivered_ += n;
                }
                // The read returns Ok once another whole frame would not fit, or once the deadline
                // has passed. With waitMs 0 it can return having added nothing.
                if (out.size() + frameBytes > maxBytes || std::chrono::steady_clock::now() >= deadline)
                    return ReadResult::Ok;
                // Until the next millisecond's frames are due, or the deadline.
                wake_.wait_until(g, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)));
            }
        }

        // woken_ is never cleared, so every read after a wake returns Woken at once, including one
        // already waiting.
        void wake() override
        {
            {
                std::lock_guard<std::mutex> g(lock_);
                woken_ = true;
            }
            wake_.notify_all();
        }

    private:
        std::int64_t framesDue() const
        {
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - opened_);
            // Counts whole frames from elapsed microseconds, truncating. For example, 1500 µs at
            // 48000 Hz gives 72 frames.
            return elapsed.count() * format_.sampleRate / 1000000;
        }

        ScriptedAudioCapture& owner_;
        AudioFormat format_;
        Signal signal_;
        std::chrono::steady_clock::time_point opened_;
        std::mutex lock_;
        std::condition_variable wake_;
        bool woken_ = false;
        std::int64_t delivered_ = 0;
    };

    // Under lock_.
    std::unique_ptr<AudioCaptureStream> record(const std::string& source, const AudioFormat& format, bool opens,
                                               std::string* error)
    {
        // Every attempt is logged, refusals included, with opened telling them apart.
        opens_.push_back({source, format, opens});
        if (!opens) {
            if (error)
                *error = "scripted refusal";
            return nullptr;
        }
        // live_ rises only for a stream actually handed out; the Stream destructor lowers it
        // again.
        ++live_;
        return std::make_unique<Stream>(*this, format, signal_);
    }

    mutable std::mutex lock_;
    bool serverUp_ = true;
    std::vector<Source> sources_;
    // The monitor format used until setMonitor is called.
    AudioFormat monitorFormat_{48000, 2, 32, true};
    bool monitorOpens_ = true;
    Signal signal_;
    std::vector<Open> opens_;
    int live_ = 0;
};

}  // namespace plat::testing
