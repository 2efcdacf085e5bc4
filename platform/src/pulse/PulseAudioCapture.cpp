// Sound capture through PulseAudio. Each open stream owns its own plain main
// loop and connection, driven only by the thread that reads (or, before the
// capture thread starts, by the thread that opens): no background thread of
// the client library, and every wait is a poll with a deadline that
// pa_mainloop_wakeup can cut short.
#include "platform/AudioCapture.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>

namespace plat {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one pa_mainloop and one context bound to it. Every wait goes through iterate on the calling
// thread. The destructor checks each pointer, so it also cleans up after a connect that failed
// halfway.
class PulseConnection {
public:
    ~PulseConnection()
    {
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (loop_)
            pa_mainloop_free(loop_);
    }

    bool connect(const std::string& server, Clock::time_point deadline, std::string* error)
    {
        loop_ = pa_mainloop_new();
        if (!loop_)
            return fail(error, "no main loop");
        ctx_ = pa_context_new(pa_mainloop_get_api(loop_), "Castora3");
        if (!ctx_)
            return fail(error, "no context");
        // NOAUTOSPAWN means no sound server is started if none runs. An empty server name passes
        // null, which makes the library use its default server.
        if (pa_context_connect(ctx_, server.empty() ? nullptr : server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(error, std::string("no sound server: ") + pa_strerror(pa_context_errno(ctx_)));
        // The connect above only starts the connection. This loop runs until the context is READY,
        // the context fails, or the deadline passes. Whatever was made stays in the members for
        // the destructor.
        if (!runUntil([this] { return pa_context_get_state(ctx_) == PA_CONTEXT_READY; }, deadline))
            return fail(error, contextFailed() ? std::string("no sound server: ") + pa_strerror(pa_context_errno(ctx_))
                                               : std::string("the sound server did not answer in time"));
        return true;
    }

    // Runs the loop until done() holds. False when the deadline passes, the
    // connection fails, or (with a wake flag) a wake-up comes first.
    bool runUntil(const std::function<bool()>& done, Clock::time_point deadline,
                  const std::atomic<bool>* woken = nullptr)
    {
        // done is checked first, so a condition that already holds returns true without iterating.
        while (!done()) {
            if (contextFailed() || (woken && woken->load()))
                return false;
            // Each round waits at most 1 s. With 3.5 s left the rounds are 1, 1, 1 and 0.5 s
            // unless events arrive sooner, and the cap keeps the value within int.
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return false;
            if (!iterate(static_cast<int>(std::min<long long>(left, 1000000))))
                return false;
        }
        return true;
    }

    // Waits for an operation to finish; it is cancelled when the wait ends early.
    bool wait(pa_operation* op, Clock::time_point deadline)
    {
        if (!op)
            return false;
        const bool done = runUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
        // Cancelling stops the callback from running later, since callers pass pointers to their
        // own stack data.
        if (!done)
            pa_operation_cancel(op);
        pa_operation_unref(op);
        return done;
    }

    // One round of the loop: waits at most timeoutUs for something to happen.
    bool iterate(int timeoutUs)
    {
        // These three calls make one pass of the loop. A wake-up cuts the poll short, and a
        // negative return from any of them ends the wait.
        return pa_mainloop_prepare(loop_, timeoutUs) >= 0 && pa_mainloop_poll(loop_) >= 0 &&
               pa_mainloop_dispatch(loop_) >= 0;
    }

    bool contextFailed() const
    {
        const pa_context_state_t state = pa_context_get_state(ctx_);
        // TERMINATED also counts, so waits end after a disconnect too.
        return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    }

    // This is the one call here made from another thread, through the stream's wake.
    void wakeUp() { pa_mainloop_wakeup(loop_); }
    pa_context* context() const { return ctx_; }

private:
    static bool fail(std::string* error, const std::string& why)
    {
        if (error)
            *error = why;
        return false;
    }

    pa_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

// Only these five width and float pairs map to a little-endian PulseAudio format. Any other pair,
// such as 8-bit float or 20-bit, returns false.
bool sampleFormatOf(const AudioFormat& format, pa_sample_format_t& out)
{
    struct Row {
        int bits;
        bool isFloat;
        pa_sample_format_t pulse;
    };
    static constexpr Row kRows[] = {
        {8, false, PA_SAMPLE_U8},       {16, false, PA_SAMPLE_S16LE}, {24, false, PA_SAMPLE_S24LE},
        {32, false, PA_SAMPLE_S32LE},   {32, true, PA_SAMPLE_FLOAT32LE},
    };
    for (const Row& row : kRows) {
        if (row.bits == format.bitsPerSample && row.isFloat == format.isFloat) {
            out = row.pulse;
            return true;
        }
    }
    return false;
}

class PulseCaptureStream final : public AudioCaptureStream {
public:
    PulseCaptureStream(std::unique_ptr<PulseConnection> connection, const AudioFormat& format)
        : connection_(std::move(connection)), format_(format)
    {
    }

    // The destructor body runs before the members are destroyed, so the stream is disconnected
    // while its connection still exists.
    ~PulseCaptureStream() override
    {
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    bool connect(const std::string& source, const pa_channel_map* map, std::uint32_t fragmentBytes,
                 Clock::time_point deadline, std::string* error)
    {
        pa_sample_spec spec{};
        // The channel count is checked against PA_CHANNELS_MAX before the uint8 cast.
        if (!sampleFormatOf(format_, spec.format) || format_.sampleRate <= 0 || format_.channels <= 0 ||
            format_.channels > static_cast<int>(PA_CHANNELS_MAX)) {
            if (error)
                *error = "unsupported sample format";
            return false;
        }
        spec.rate = static_cast<std::uint32_t>(format_.sampleRate);
        spec.channels = static_cast<std::uint8_t>(format_.channels);
        pa_channel_map defaultMap;
        // With no map given, the library's default layout for the channel count is used.
        // openMonitor passes the sink's own map.
        if (!map)
            map = pa_channel_map_init_auto(&defaultMap, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        // stream_ is kept even when a later step fails, so the destructor disconnects it.
        stream_ = pa_stream_new(connection_->context(), "Castora3 recording", &spec, map);
        if (!stream_) {
            if (error)
                *error = "the stream was refused";
            return false;
        }
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes);  // every field: the server's choice
        // Only the fragment size is chosen. With ADJUST_LATENCY the server sizes its buffering to
        // deliver fragments of that size.
        attributes.fragsize = fragmentBytes;
        // Three checks run in order: the record connect must start, the loop runs until the stream
        // leaves its creating states, and the state must then be READY (FAILED or TERMINATED fail
        // here).
        if (pa_stream_connect_record(stream_, source.c_str(), &attributes, PA_STREAM_ADJUST_LATENCY) < 0 ||
            !connection_->runUntil([this] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING &&
                                                   pa_stream_get_state(stream_) != PA_STREAM_UNCONNECTED; },
                                   deadline) ||
            pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (error)
                *error = std::string("the source did not open: ") + pa_strerror(pa_context_errno(connection_->context()));
            return false;
        }
        return true;
    }

    AudioFormat format() const override { return format_; }

    ReadResult read(std::vector<std::uint8_t>& out, std::size_t maxBytes, int waitMs) override
    {
        // Appends to out without clearing it. A negative waitMs counts as 0, which gives one take
        // and then a return.
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
        for (;;) {
            // woken_ is only ever set, so after one wake every later read returns Woken.
            if (woken_)
                return ReadResult::Woken;
            if (!takeCaptured(out, maxBytes))
                return ReadResult::Failed;
            if (out.size() >= maxBytes)
                return ReadResult::Ok;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return ReadResult::Ok;
            // A failed round after a wake is reported as Woken rather than Failed.
            if (!connection_->iterate(static_cast<int>(left)) || connection_->contextFailed() ||
                pa_stream_get_state(stream_) != PA_STREAM_READY)
                return woken_ ? ReadResult::Woken : ReadResult::Failed;
        }
    }

    void wake() override
    {
        // The flag is set before the wake-up, so the reader sees it once its poll returns.
        woken_ = true;
        connection_->wakeUp();
    }

private:
    // Moves what the server has delivered into out, keeping the rest of a
    // fragment that does not fit for the next read.
    bool takeCaptured(std::vector<std::uint8_t>& out, std::size_t maxBytes)
    {
        for (;;) {
            if (!held_.empty()) {
                // n is the smaller of the unread held bytes and the room left in out, and the
                // inner min keeps the room at 0 when out is already full. With 4096 held, out at
                // 1000 and maxBytes 3000, n is 2000 and 2096 bytes stay held.
                const std::size_t n = std::min(held_.size() - heldRead_, maxBytes - std::min(maxBytes, out.size()));
                out.insert(out.end(), held_.begin() + static_cast<std::ptrdiff_t>(heldRead_),
                           held_.begin() + static_cast<std::ptrdiff_t>(heldRead_ + n));
                heldRead_ += n;
                if (heldRead_ < held_.size())
                    return true;
                held_.clear();
                heldRead_ = 0;
            }
            // A readable size of zero means nothing more has arrived yet.
            if (out.size() >= maxBytes || pa_stream_readable_size(stream_) == 0)
                return true;
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream_, &data, &bytes) < 0)
                return false;
            if (bytes == 0)
                return true;
            // A hole (data lost by the server) is kept as silence so that
            // the time of what follows stays right.
            if (data)
                held_.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + bytes);
            else
                held_.assign(bytes, 0);
            // The fragment is copied into held_ before the drop, so the server's buffer is
            // released at once even if the copy is handed out over several reads.
            pa_stream_drop(stream_);
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    AudioFormat format_;
    pa_stream* stream_ = nullptr;
    // A copy of the last fragment taken from the server, and how far into it reads have gone.
    std::vector<std::uint8_t> held_;
    std::size_t heldRead_ = 0;
    std::atomic<bool> woken_{false};
};

// Filled in two steps: onServer sets the default sink name, then onSink sets the monitor's name,
// format and channel map.
struct MonitorFacts {
    bool found = false;
    std::string defaultSink;
    std::string monitor;
    pa_sample_spec spec{};
    pa_channel_map map{};
};

class PulseAudioCapture final : public AudioCapture {
public:
    PulseAudioCapture(std::string server, int timeoutMs) : server_(std::move(server)), timeoutMs_(timeoutMs) {}

    bool listSources(std::vector<AudioSourceInfo>& out) override
    {
        // out is cleared first, so any failure leaves it empty. Each call opens its own
        // connection, which closes on return.
        out.clear();
        PulseConnection connection;
        const auto deadline = nextDeadline();
        if (!connection.connect(server_, deadline, nullptr))
            return false;
        std::vector<AudioSourceInfo> sources;
        if (!connection.wait(pa_context_get_source_info_list(connection.context(), onSource, &sources), deadline))
            return false;
        out = std::move(sources);
        return true;
    }

    std::unique_ptr<AudioCaptureStream> openSource(const std::string& name, const AudioFormat& format,
                                                   int blockFrames, std::string* error) override
    {
        auto connection = std::make_unique<PulseConnection>();
        const auto deadline = nextDeadline();
        if (!connection->connect(server_, deadline, error))
            return nullptr;
        auto stream = std::make_unique<PulseCaptureStream>(std::move(connection), format);
        // A blockFrames of zero or less counts as one frame.
        const auto fragment = static_cast<std::uint32_t>(std::max(1, blockFrames) * format.frameBytes());
        if (!stream->connect(name, nullptr, fragment, deadline, error))
            return nullptr;
        return stream;
    }

    std::unique_ptr<AudioCaptureStream> openMonitor(std::string* error) override
    {
        auto connection = std::make_unique<PulseConnection>();
        const auto deadline = nextDeadline();
        if (!connection->connect(server_, deadline, error))
            return nullptr;
        MonitorFacts facts;
        // Two requests run in sequence. The server info gives the default sink's name, and that
        // sink's info gives its monitor source, sample format and channel map.
        if (!connection->wait(pa_context_get_server_info(connection->context(), onServer, &facts), deadline) ||
            facts.defaultSink.empty() ||
            !connection->wait(pa_context_get_sink_info_by_name(connection->context(), facts.defaultSink.c_str(),
                                                               onSink, &facts),
                              deadline) ||
            !facts.found) {
            if (error)
                *error = "no default output to listen to";
            return nullptr;
        }
        AudioFormat format;
        format.sampleRate = static_cast<int>(facts.spec.rate);
        format.channels = facts.spec.channels;
        // The stream always asks for 32-bit float at the sink's rate and channel count, and the
        // server converts to it.
        format.bitsPerSample = 32;
        format.isFloat = true;
        auto stream = std::make_unique<PulseCaptureStream>(std::move(connection), format);
        // Small fragments: the reader gathers what arrived every 40 ms.
        const auto fragment = static_cast<std::uint32_t>(format.sampleRate / 50 * format.frameBytes());
        if (!stream->connect(facts.monitor, &facts.map, fragment, deadline, error))
            return nullptr;
        return stream;
    }

private:
    // Each public call takes one deadline from timeoutMs_ and shares it across all its steps:
    // connect, queries and stream.
    Clock::time_point nextDeadline() const { return Clock::now() + std::chrono::milliseconds(timeoutMs_); }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
    {
        // monitor_of_sink is PA_INVALID_INDEX only for sources that are not a sink's monitor, so
        // monitors are left out. eol marks the end of the list.
        if (eol || !info || info->monitor_of_sink != PA_INVALID_INDEX)
            return;
        static_cast<std::vector<AudioSourceInfo>*>(data)->push_back(
            {info->name ? info->name : "", info->description ? info->description : ""});
    }
    static void onServer(pa_context*, const pa_server_info* info, void* data)
    {
        // A server with no default sink leaves defaultSink empty, and openMonitor then fails.
        if (info && info->default_sink_name)
            static_cast<MonitorFacts*>(data)->defaultSink = info->default_sink_name;
    }
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* data)
    {
        auto* facts = static_cast<MonitorFacts*>(data);
        // A sink without a monitor leaves found false.
        if (eol || !info || !info->monitor_source_name)
            return;
        facts->found = true;
        facts->monitor = info->monitor_source_name;
        facts->spec = info->sample_spec;
        facts->map = info->channel_map;
    }

    std::string server_;
    int timeoutMs_;
};

}  // namespace

std::shared_ptr<AudioCapture> openPulseAudioCapture(const std::string& server, int timeoutMs)
{
    return std::make_shared<PulseAudioCapture>(server, timeoutMs);
}

std::shared_ptr<AudioCapture> systemAudioCapture()
{
    // Uses openPulseAudioCapture's default arguments.
    return openPulseAudioCapture();
}

}  // namespace plat
