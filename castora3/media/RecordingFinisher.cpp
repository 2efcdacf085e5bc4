// RecordingFinisher: a packet copy with libavformat from the fragmented MP4
// into a plain one, made durable before it replaces the recording.
#include "RecordingFinisher.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "AvError.h"
#include "bedrock/Bedrock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int interrupted(void* cancel)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

struct InputCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;

bool openInput(const std::string& path, const std::atomic<bool>& cancel, Input& input, std::string& why)
{
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        why = "no memory";
        return false;
    }
    context->interrupt_callback = {&interrupted, const_cast<std::atomic<bool>*>(&cancel)};
    const int opened = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (opened < 0) {
        why = "it does not read back: " + avError(opened);
        return false;
    }
    input.reset(context);
    return true;
}

bool openOutput(const AVFormatContext& input, const std::string& path, const std::atomic<bool>& cancel,
                Output& output, std::string& why)
{
    AVFormatContext* context = nullptr;
    avformat_alloc_output_context2(&context, nullptr, "mp4", path.c_str());
    if (!context) {
        why = "no MP4 writer";
        return false;
    }
    output.reset(context);
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(context, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, input.streams[i]->codecpar) < 0) {
            why = "no stream for the copy";
            return false;
        }
        stream->codecpar->codec_tag = 0;
        stream->time_base = input.streams[i]->time_base;
        stream->avg_frame_rate = input.streams[i]->avg_frame_rate;
    }
    const AVIOInterruptCB interrupt{&interrupted, const_cast<std::atomic<bool>*>(&cancel)};
    const int opened = avio_open2(&context->pb, path.c_str(), AVIO_FLAG_WRITE, &interrupt, nullptr);
    if (opened < 0) {
        why = "the copy does not open: " + avError(opened);
        return false;
    }
    const int header = avformat_write_header(context, nullptr);
    if (header < 0) {
        why = "the copy's header: " + avError(header);
        return false;
    }
    return true;
}

bool copyPackets(AVFormatContext& input, AVFormatContext& output, std::string& why)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet) {
        why = "no memory";
        return false;
    }
    int result = 0;
    while ((result = av_read_frame(&input, packet)) >= 0) {
        const int index = packet->stream_index;
        if (index < 0 || static_cast<unsigned>(index) >= output.nb_streams) {
            av_packet_unref(packet);
            continue;
        }
        av_packet_rescale_ts(packet, input.streams[index]->time_base, output.streams[index]->time_base);
        packet->pos = -1;
        result = av_interleaved_write_frame(&output, packet);
        if (result < 0)
            break;
    }
    av_packet_free(&packet);
    if (result < 0 && result != AVERROR_EOF) {
        why = "the copy: " + avError(result);
        return false;
    }
    const int trailer = av_write_trailer(&output);
    if (trailer < 0 || (output.pb && output.pb->error < 0)) {
        why = "the copy's end: " + avError(trailer < 0 ? trailer : output.pb->error);
        return false;
    }
    return true;
}

// The copy is on the disk before it takes the recording's name, so a power
// cut leaves one whole file or the other.
bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

}  // namespace

RecordingFinisher::~RecordingFinisher()
{
    cancel();
}

std::string RecordingFinisher::copyPath(const std::string& path)
{
    const std::filesystem::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".finishing")).string();
}

bool RecordingFinisher::rewrite(const std::string& path, const std::atomic<bool>& cancel, std::string& why)
{
    const std::string copy = copyPath(path);
    bool done = false;
    {
        Input input;
        Output output;
        done = openInput(path, cancel, input, why) && openOutput(*input, copy, cancel, output, why) &&
               copyPackets(*input, *output, why);
        if (done && output->pb) {
            const int closed = avio_closep(&output->pb);
            if (closed < 0) {
                why = "the copy's end: " + avError(closed);
                done = false;
            }
        }
    }
    if (done && cancel) {
        why = "the program is ending";
        done = false;
    }
    if (done && !syncFile(copy)) {
        why = "the copy did not reach the disk";
        done = false;
    }
    std::error_code ec;
    if (done)
        std::filesystem::rename(copy, path, ec);
    if (!done || ec) {
        if (ec)
            why = "the copy did not take its name: " + ec.message();
        std::filesystem::remove(copy, ec);
        return false;
    }
    return true;
}

void RecordingFinisher::finish(const std::string& path)
{
    std::lock_guard<std::mutex> guard(lock_);
    cancel_ = false;
    queue_.push_back(path);
    if (running_)
        return;  // the worker takes it next
    // A worker that ran dry has left or is leaving: the join is at once.
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    if (!bedrock::tryStartThread(worker_, [this] { run(); })) {
        running_ = false;
        bedrock::logout("RecordingFinisher: no thread; %s stays as it was written", path.c_str());
        queue_.clear();
    }
}

void RecordingFinisher::run()
{
    for (;;) {
        std::string path;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (queue_.empty() || cancel_) {
                queue_.clear();
                running_ = false;
                idle_.notify_all();
                return;
            }
            path = queue_.front();
            queue_.pop_front();
        }
        const auto begun = std::chrono::steady_clock::now();
        std::string why;
        if (rewrite(path, cancel_, why)) {
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
            bedrock::logout("RecordingFinisher: %s rewritten with its index at the end in %.2f s", path.c_str(),
                            took.count());
        } else {
            bedrock::logout("RecordingFinisher: %s stays as it was written (it plays as it is): %s", path.c_str(),
                            why.c_str());
        }
    }
}

void RecordingFinisher::wait()
{
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [this] { return !running_; });
    }
    join();
}

void RecordingFinisher::cancel()
{
    cancel_ = true;
    wait();
}

void RecordingFinisher::join()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_ && worker_.joinable())
        worker_.join();
}
