// Master volume through PulseAudio: the default sink's volume and mute.
// A short-lived connection per call keeps the caller's thread free of any
// long-running main loop, like the system call it stands in for.
#include "platform/Volume.h"

#include <pulse/pulseaudio.h>

#include <memory>
#include <string>

namespace plat {
namespace {

// Runs the main loop until done() holds or the context fails.
template <typename Done>
bool iterateUntil(pa_mainloop* loop, pa_context* ctx, Done done) {
    // Blocks in pa_mainloop_iterate one event at a time, checking done() first and the context
    // state after each wakeup, so a failed or dropped connection ends the wait with false.
    while (!done()) {
        const pa_context_state_t st = pa_context_get_state(ctx);
        if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) return false;
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
    }
    return true;
}

// Takes over op: null (the request was never queued) fails, and the reference is dropped either
// way. True means only that the operation stopped; whether it was accepted is reported through its
// callback.
bool waitOperation(pa_mainloop* loop, pa_context* ctx, pa_operation* op) {
    if (!op) return false;
    const bool ok = iterateUntil(loop, ctx, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    pa_operation_unref(op);
    return ok;
}

struct SinkState {
    bool found = false;
    bool muted = false;
    pa_channel_map map{};
    std::string name;
};

struct Connection {
    pa_mainloop* loop = nullptr;
    pa_context* ctx = nullptr;
    // The context goes before its loop, since it was built on that loop's API.
    ~Connection() {
        if (ctx) {
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        if (loop) pa_mainloop_free(loop);
    }
    bool open() {
        loop = pa_mainloop_new();
        if (!loop) return false;
        ctx = pa_context_new(pa_mainloop_get_api(loop), "Castora3");
        if (!ctx || pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        return iterateUntil(loop, ctx, [this] { return pa_context_get_state(ctx) == PA_CONTEXT_READY; });
    }
    bool call(pa_operation* op) { return waitOperation(loop, ctx, op); }
};

class PulseMasterVolume final : public MasterVolume {
public:
    bool setLevel(int percent) override {
        if (percent < 0 || percent > 100) return false;
        Connection c;
        if (!c.open()) return false;
        SinkState sink;
        // The default sink's real name, channel map and mute state are read once so the later
        // calls act on that one sink; found stays false when no entry comes back.
        if (!c.call(pa_context_get_sink_info_by_name(c.ctx, "@DEFAULT_SINK@", onSinkInfo, &sink)) || !sink.found)
            return false;
        bool ok = true;
        // A level of 0 leaves a muted sink muted; any other level unmutes it first. onSuccess
        // clears ok on refusal.
        if (sink.muted && percent != 0)
            ok = c.call(pa_context_set_sink_mute_by_name(c.ctx, sink.name.c_str(), 0, onSuccess, &ok)) && ok;
        if (!ok) return false;
        pa_cvolume volume;
        // Same level on every channel of the sink, scaled in 64 bits against PA_VOLUME_NORM: 50
        // percent of 65536 gives 32768.
        pa_cvolume_set(&volume, sink.map.channels,
                       static_cast<pa_volume_t>(static_cast<std::uint64_t>(PA_VOLUME_NORM) * percent / 100));
        return c.call(pa_context_set_sink_volume_by_name(c.ctx, sink.name.c_str(), &volume, onSuccess, &ok)) && ok;
    }

private:
    // Called for the entry and again with eol set; only the entry fills the state.
    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto* sink = static_cast<SinkState*>(data);
        if (eol || !info) return;
        sink->found = true;
        sink->muted = info->mute != 0;
        sink->map = info->channel_map;
        sink->name = info->name;
    }
    // ANDs in, so one refusal stays recorded for the caller.
    static void onSuccess(pa_context*, int success, void* data) {
        auto* ok = static_cast<bool*>(data);
        *ok = *ok && success != 0;
    }
};

}  // namespace

std::shared_ptr<MasterVolume> systemMasterVolume() {
    return std::make_shared<PulseMasterVolume>();
}

}  // namespace plat
