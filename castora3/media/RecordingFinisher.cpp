// RecordingFinisher: one thread that works through the syncs and rewrites
// asked of it in order; a rewrite is a packet copy with libavformat from the
// fragmented MP4 into a plain one, made durable before it replaces the
// recording.
#include "RecordingFinisher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "AvError.h"
#include "bedrock/Bedrock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

// A plain descriptor, closed with its owner.
class Descriptor {
public:
    // Owns a descriptor that may be -1 after a failed open: valid() is then false and the
    // destructor closes nothing, so callers can open and test in one step.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

// A bare name such as "rec.mp4" has an empty parent path, so "." (the working folder, where such a
// name lives) is returned; "/data/rec.mp4" gives "/data".
std::string folderOf(const std::string& path)
{
    const fs::path folder = fs::path(path).parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// Decimal megabytes for log lines and reasons: 2,500,000 bytes gives 2.5.
double megabytes(std::int64_t bytes)
{
    return static_cast<double>(bytes) / 1e6;
}

// Keeps what the copy has not yet written back to what it wrote since its
// last check: the room the disk reports then counts what the copy took, an
// end waits at most for that much, and the copy does not fill the memory
// the system writes back from, which would hold up the recording's writes.
class WriteBack {
public:
    // Opens the copy read-only; when that open fails, step() does nothing and the copy goes on
    // without this pacing.
    explicit WriteBack(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    // Trace with checks every 8 MB, say: step(8 MB) has nothing to wait for and starts writing
    // back 0..8 MB; step(16 MB) first waits until 0..8 MB is on the disk, then starts 8..16 MB. So
    // at most about one check's worth is ever waiting to be written back.
    void step(std::int64_t written)
    {
        if (!fd_.valid())
            return;
        if (started_ > 0)
            ::sync_file_range(fd_.get(), 0, started_,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        if (written > started_)
            ::sync_file_range(fd_.get(), started_, written - started_, SYNC_FILE_RANGE_WRITE);
        // The max keeps started_ from moving back if the position reported is smaller than before.
        started_ = std::max(started_, written);
    }

private:
    Descriptor fd_;
    std::int64_t started_ = 0;
};

// Deleter for unique_ptr; av_packet_free also drops whatever data the packet still refers to.
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Matches copyPath's form "." + name + ".finishing". The name needs more than 11 characters: a
// leading dot, at least one character of its own, then the 10 of ".finishing". So ".x.finishing"
// matches, while "..finishing" and ".finishing" do not.
bool isLeftoverName(const std::string& name)
{
    static const std::string kEnd = ".finishing";
    return name.size() > kEnd.size() + 1 && name.front() == '.' &&
           name.compare(name.size() - kEnd.size(), kEnd.size(), kEnd) == 0;
}

// libavformat's interrupt callback: a nonzero return makes a blocking open, read or write give up.
// This lets cancel() reach a copy even while it waits on I/O. The opaque pointer is the finisher's
// cancel_ flag, which is only loaded here.
int interrupted(void* cancel)
{
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// InputCloser frees the context with its input. OutputCloser closes pb only if it is still open:
// copy() closes it itself on success to check the result, and avio_closep leaves it null.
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

// The context is allocated first so the interrupt callback is in place before the open. It goes
// into input only on success, because avformat_open_input frees a user-supplied context when it
// fails.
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

// output owns the context from allocation on, so each early return frees it together with any pb
// already opened.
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
    // One output stream for each input stream, at the same index; copyPackets relies on this to
    // use a packet's stream_index for both.
    for (unsigned i = 0; i < input.nb_streams; ++i) {
        AVStream* stream = avformat_new_stream(context, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, input.streams[i]->codecpar) < 0) {
            why = "no stream for the copy";
            return false;
        }
        // A zero tag lets the MP4 muxer choose its own tag instead of carrying over the input's.
        stream->codecpar->codec_tag = 0;
        // The header may still change this time base, which is why copyPackets rescales every
        // packet from the input's base to the output's.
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

}  // namespace

RecordingFinisher::RecordingFinisher(RecordingDisk disk) : disk_(disk.withSystemDefaults()) {}

// Stops a copy under way, drops waiting rewrites, makes the remaining syncs and joins the thread,
// all before the members go.
RecordingFinisher::~RecordingFinisher()
{
    cancel();
}

// "/data/lesson.mp4" gives "/data/.lesson.mp4.finishing": the copy sits in the same folder, so the
// rename stays within one file system.
std::string RecordingFinisher::copyPath(const std::string& path)
{
    const fs::path p(path);
    return (p.parent_path() / ("." + p.filename().string() + ".finishing")).string();
}

// An error opening or stepping through the folder ends the loop quietly. Only regular files count
// (symlink_status, so a link of that name is neither followed nor removed). A size that cannot be
// read is logged as 0 MB, and the names returned are bare file names.
std::vector<std::string> RecordingFinisher::removeLeftovers(const std::string& folder)
{
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code entryError;
        if (!isLeftoverName(name) || it->symlink_status(entryError).type() != fs::file_type::regular)
            continue;
        const auto bytes = it->file_size(entryError);
        if (fs::remove(it->path(), entryError)) {
            bedrock::logout("RecordingFinisher: removed %s (%.1f MB), a copy that the program's end cut short",
                            it->path().c_str(), megabytes(entryError ? 0 : static_cast<std::int64_t>(bytes)));
            removed.push_back(name);
        } else {
            bedrock::logout("RecordingFinisher: %s, a copy that the program's end cut short, stays: %s",
                            it->path().c_str(), entryError.message().c_str());
        }
    }
    return removed;
}

// ---- the queue ----

void RecordingFinisher::finish(const std::string& path)
{
    // The Job fields are path, syncFile, syncFolder, rewrite: sync the file, then its folder, then
    // rewrite.
    queue(Job{path, true, true, true});
}

void RecordingFinisher::syncLater(const std::string& path, bool folderToo)
{
    queue(Job{path, true, folderToo, false});
}

void RecordingFinisher::recordingBegins()
{
    recording_ = true;
}

// The kick makes parked rewrites runnable again.
void RecordingFinisher::recordingEnds()
{
    recording_ = false;
    kick();
}

// A rewrite clears cancel_, so rewrites asked for after cancel() are taken again. A plain sync
// waiting for the same path absorbs a new plain sync: syncLater(p, false) then syncLater(p, true)
// leave one job that also syncs the folder. Rewrites never merge.
void RecordingFinisher::queue(Job job)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (job.rewrite)
            cancel_ = false;
        const auto waiting = std::find_if(queue_.begin(), queue_.end(), [&](const Job& j) {
            return j.path == job.path && j.syncFile && !j.rewrite && !job.rewrite;
        });
        if (waiting != queue_.end())
            waiting->syncFolder = waiting->syncFolder || job.syncFolder;
        else
            queue_.push_back(std::move(job));
    }
    kick();
}

// A job with any sync runs at once; a rewrite-only job (a parked one) waits until no recording
// runs.
bool RecordingFinisher::runnable(const Job& job) const
{
    return job.syncFile || job.syncFolder || !recording_;
}

// Starts a worker only when none runs and some job can run. The old thread object must be joined
// before it is reused, since assigning to a joinable std::thread ends the program. If no thread
// starts, runnable jobs are dropped and parked rewrites stay.
void RecordingFinisher::kick()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (running_ || std::none_of(queue_.begin(), queue_.end(), [this](const Job& j) { return runnable(j); }))
        return;
    // A worker that ran dry has left or is leaving: the join is at once.
    if (worker_.joinable())
        worker_.join();
    running_ = true;
    if (bedrock::tryStartThread(worker_, [this] { run(); }))
        return;
    running_ = false;
    // The system still writes everything back in its own time; a recording
    // not rewritten plays as it is.
    bedrock::logout("RecordingFinisher: no thread; %zu syncs and rewrites are left to the system", queue_.size());
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [this](const Job& j) { return runnable(j); }),
                 queue_.end());
}

// Takes the first runnable job, not the front one, so parked rewrites are passed over during a
// recording. The job runs outside the lock, so queue() never waits for the disk. running_ is
// cleared under the lock, and wait() or the next kick joins the thread.
void RecordingFinisher::run()
{
    for (;;) {
        Job job;
        {
            std::lock_guard<std::mutex> guard(lock_);
            const auto next = std::find_if(queue_.begin(), queue_.end(), [this](const Job& j) { return runnable(j); });
            if (next == queue_.end()) {
                running_ = false;
                idle_.notify_all();
                return;
            }
            job = std::move(*next);
            queue_.erase(next);
        }
        perform(std::move(job));
    }
}

// With its syncs already made, the job only waits for recordingEnds; pushing it needs no kick,
// since it is not runnable until then.
void RecordingFinisher::park(Job job)
{
    job.syncFile = job.syncFolder = false;
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(std::move(job));
}

// Syncs always come first. A finish during a recording syncs the file and folder, then parks the
// rewrite. GaveWay has already removed the copy, so the parked job starts again from the
// beginning.
void RecordingFinisher::perform(Job job)
{
    if (job.syncFile || job.syncFolder)
        syncNow(job.path, job.syncFile, job.syncFolder);
    if (!job.rewrite)
        return;
    if (cancel_) {
        bedrock::logout("RecordingFinisher: %s stays as it was written (it plays as it is): the program is ending",
                        job.path.c_str());
        return;
    }
    if (recording_) {
        park(std::move(job));
        return;
    }
    const auto begun = std::chrono::steady_clock::now();
    std::string why;
    switch (copy(job.path, why)) {
    case Outcome::Rewritten: {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
        bedrock::logout("RecordingFinisher: %s rewritten with its index at the end in %.2f s", job.path.c_str(),
                        took.count());
        break;
    }
    case Outcome::Stays:
        bedrock::logout("RecordingFinisher: %s stays as it was written (it plays as it is): %s", job.path.c_str(),
                        why.c_str());
        break;
    case Outcome::GaveWay:
        bedrock::logout("RecordingFinisher: the rewrite of %s gives way to the recording under way and starts "
                        "again after it",
                        job.path.c_str());
        park(std::move(job));
        break;
    }
}

// Returns once the worker ran dry; parked rewrites do not hold it, since run() stops when nothing
// is runnable.
void RecordingFinisher::wait()
{
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] { return !running_; });
    if (worker_.joinable())
        worker_.join();
}

// The flag comes first so a copy under way stops at its next packet; then waiting rewrites are
// dropped, and wait() lets the remaining syncs finish.
void RecordingFinisher::cancel()
{
    cancel_ = true;
    dropRewrites("the program is ending");
    wait();
}

// Clears rewrite on each job (logging those that had one), then removes jobs left with nothing to
// do, such as parked rewrites; a finish job keeps its syncs.
void RecordingFinisher::dropRewrites(const char* why)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (Job& job : queue_) {
        if (job.rewrite)
            bedrock::logout("RecordingFinisher: %s stays as it was written (it plays as it is): %s", job.path.c_str(),
                            why);
        job.rewrite = false;
    }
    queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.syncFile && !j.syncFolder; }),
                 queue_.end());
}

// ---- the disk ----

void RecordingFinisher::syncNow(const std::string& path, bool file, bool folder)
{
    // The file is opened read-only just to get a descriptor to sync.
    if (file) {
        const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // A file already gone (a recording that left nothing to play) needs no sync.
        if (fd.valid() && !disk_.syncFile(fd.get()))
            bedrock::logout("RecordingFinisher: %s may not all be on the disk: %s", path.c_str(), std::strerror(errno));
    }
    if (folder && !syncFolderOf(path))
        bedrock::logout("RecordingFinisher: the entry of %s may not be on the disk: %s", path.c_str(),
                        std::strerror(errno));
}

// False when the folder does not open or its sync fails.
bool RecordingFinisher::syncFolderOf(const std::string& path)
{
    const Descriptor fd(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && disk_.syncFolder(fd.get());
}

// When a recording begins during the copy, the result is false and why is left as the caller
// passed it.
bool RecordingFinisher::rewrite(const std::string& path, std::string& why)
{
    return copy(path, why) == Outcome::Rewritten;
}

// The room must cover the copy plus the reserve: a 300 MB recording with a 1000 MB reserve needs
// 1300 MB free. A negative room fails this test and is reported as unknown.
RecordingFinisher::Outcome RecordingFinisher::copy(const std::string& path, std::string& why)
{
    std::error_code ec;
    const auto size = static_cast<std::int64_t>(fs::file_size(path, ec));
    if (ec) {
        why = "it cannot be read: " + ec.message();
        return Outcome::Stays;
    }
    const std::string folder = folderOf(path);
    const std::int64_t room = disk_.freeBytes(folder);
    if (room < size + disk_.reserveBytes) {
        char text[200];
        std::snprintf(text, sizeof text, "no room for the copy: %.1f MB free, the copy takes %.1f MB and %.1f MB must stay free",
                      megabytes(room), megabytes(size), megabytes(disk_.reserveBytes));
        why = room < 0 ? "the room on its disk cannot be told" : text;
        return Outcome::Stays;
    }
    const std::string copy = copyPath(path);
    Outcome outcome = Outcome::Stays;
    {
        // Both contexts close when this block ends, so the copy is complete and closed before it
        // is synced and renamed. On success pb is closed here so its error can be seen.
        Input input;
        Output output;
        if (openInput(path, cancel_, input, why) && openOutput(*input, copy, cancel_, output, why))
            outcome = copyPackets(*input, *output, copy, folder, why);
        if (outcome == Outcome::Rewritten && output->pb) {
            const int closed = avio_closep(&output->pb);
            if (closed < 0) {
                why = "the copy's end: " + avError(closed);
                outcome = Outcome::Stays;
            }
        }
    }
    // A copy that completed just as the program began to end stays unused.
    if (outcome == Outcome::Rewritten && cancel_) {
        why = "the program is ending";
        outcome = Outcome::Stays;
    }
    // The copy is on the disk before it takes the recording's name, and the
    // name after, so a power cut leaves one whole file or the other.
    if (outcome == Outcome::Rewritten) {
        const Descriptor fd(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid() || !disk_.syncFile(fd.get())) {
            why = "the copy did not reach the disk";
            outcome = Outcome::Stays;
        }
    }
    if (outcome == Outcome::Rewritten) {
        fs::rename(copy, path, ec);
        if (ec) {
            why = "the copy did not take its name: " + ec.message();
            outcome = Outcome::Stays;
        } else if (!syncFolderOf(path)) {
            bedrock::logout("RecordingFinisher: the new entry of %s may not be on the disk: %s", path.c_str(),
                            std::strerror(errno));
        }
    }
    // Every outcome but Rewritten, GaveWay included, removes the hidden copy; after a rename that
    // name no longer exists.
    if (outcome != Outcome::Rewritten)
        fs::remove(copy, ec);
    return outcome;
}

// Reads each packet, rescales it to the output stream's time base and hands it to the interleaving
// writer. After each copyCheckBytes of packet data, it flushes, paces write-back and checks the
// room against the reserve again.
RecordingFinisher::Outcome RecordingFinisher::copyPackets(AVFormatContext& input, AVFormatContext& output,
                                                          const std::string& copy, const std::string& folder,
                                                          std::string& why)
{
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    if (!packet) {
        why = "no memory";
        return Outcome::Stays;
    }
    WriteBack writeBack(copy);
    std::int64_t sinceCheck = 0;
    int result = 0;
    while ((result = av_read_frame(&input, packet.get())) >= 0) {
        // Looked at between every two packets, so neither the program's end
        // nor a recording waits for more than one.
        if (cancel_) {
            why = "the program is ending";
            return Outcome::Stays;
        }
        if (recording_)
            return Outcome::GaveWay;
        const int index = packet->stream_index;
        // Packets whose stream index has no output stream are skipped.
        if (index < 0 || static_cast<unsigned>(index) >= output.nb_streams) {
            av_packet_unref(packet.get());
            continue;
        }
        sinceCheck += packet->size;
        av_packet_rescale_ts(packet.get(), input.streams[index]->time_base, output.streams[index]->time_base);
        // The input's byte position means nothing in the copy.
        packet->pos = -1;
        result = av_interleaved_write_frame(&output, packet.get());
        if (result < 0)
            break;
        // sinceCheck counts packet payload, not the bytes the muxer wrote.
        if (sinceCheck >= disk_.copyCheckBytes) {
            sinceCheck = 0;
            avio_flush(output.pb);
            writeBack.step(avio_tell(output.pb));
            if (disk_.freeBytes(folder) < disk_.reserveBytes) {
                why = "the room on its disk fell below the reserve of " +
                      std::to_string(disk_.reserveBytes / 1000000) + " MB";
                return Outcome::Stays;
            }
        }
    }
    // AVERROR_EOF is the normal end of the input; any other negative result from a read or a write
    // fails the copy.
    if (result < 0 && result != AVERROR_EOF) {
        why = "the copy: " + avError(result);
        return Outcome::Stays;
    }
    const int trailer = av_write_trailer(&output);
    // The trailer writes the index at the end. pb->error also catches a write failure that the
    // buffered output only recorded.
    if (trailer < 0 || (output.pb && output.pb->error < 0)) {
        why = "the copy's end: " + avError(trailer < 0 ? trailer : output.pb->error);
        return Outcome::Stays;
    }
    return Outcome::Rewritten;
}
