// RecordingFinisher: the recorder's own thread for the disk. It makes each
// fragment of a running recording durable as it is written, so that neither
// the picture, the sound nor the phone's stop waits for the disk, and turns
// a recording that ended normally, written as fragments so that it survives
// any end, into a plain MP4 with its whole index at the end, the form every
// player reads best: it copies the packets into a hidden file beside the
// recording and renames that over it. Until the rename, and for good when
// the copy cannot be made, the recording stays as written: it plays either
// way.
//
// The copy is never what fills the disk or slows a recording: it starts only
// with room for itself and the disk's reserve, gives way between two packets
// when the room falls below the reserve (it stays as written then), and
// stops, to start again from the beginning once that recording has ended,
// while a recording runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingDisk.h"

struct AVFormatContext;

class RecordingFinisher {
public:
    explicit RecordingFinisher(RecordingDisk disk = {});
    ~RecordingFinisher();
    RecordingFinisher(const RecordingFinisher&) = delete;
    RecordingFinisher& operator=(const RecordingFinisher&) = delete;

    // A recording that ended normally: made durable, its folder too, then
    // rewritten.
    void finish(const std::string& path);
    // Makes what a file holds so far durable (its folder's entry too when
    // asked), soon and on this thread. Never waits for the disk, so a
    // recording's writers may call it; a sync of the file still waiting to
    // run covers this one.
    void syncLater(const std::string& path, bool folderToo);
    // While a recording runs no copy does; the syncs go on.
    void recordingBegins();
    void recordingEnds();
    // Returns when nothing more can be done now: every sync made, and every
    // recording rewritten, left as it is, or waiting for the recording under
    // way to end.
    void wait();
    // The program's end: the copy under way stops between two packets and
    // the waiting ones are dropped (those recordings stay as written, and
    // play); the syncs asked for are still made, each no more than the
    // fragments written since the one before. Rewrites asked for later are
    // taken again.
    void cancel();

    // Rewrites one recording on the calling thread, under the same rules as
    // the finisher's own thread. False, with the reason, when it stays as
    // written; the hidden copy is removed then.
    bool rewrite(const std::string& path, std::string& why);

    // The hidden copy's name beside the recording.
    static std::string copyPath(const std::string& path);
    // Removes from the folder the hidden copies (".<name>.finishing", plain
    // files only) that a program ended during a rewrite left behind, each
    // with a log line; returns their names.
    static std::vector<std::string> removeLeftovers(const std::string& folder);

private:
    struct Job {
        std::string path;
        bool syncFile = false;
        bool syncFolder = false;
        bool rewrite = false;
    };
    enum class Outcome { Rewritten, Stays, GaveWay };

    void queue(Job job);
    bool runnable(const Job& job) const;
    void kick();
    void run();
    void perform(Job job);
    void park(Job job);
    void syncNow(const std::string& path, bool file, bool folder);
    bool syncFolderOf(const std::string& path);
    Outcome copy(const std::string& path, std::string& why);
    Outcome copyPackets(AVFormatContext& input, AVFormatContext& output, const std::string& copy,
                        const std::string& folder, std::string& why);
    void dropRewrites(const char* why);

    RecordingDisk disk_;

    // Lock order: lock_ is taken last, after any lock of the recorder's (its
    // writers ask for syncs under their own locks); nothing is called with
    // it held.
    std::mutex lock_;  // guards queue_, running_ and worker_
    std::condition_variable idle_;
    std::deque<Job> queue_;
    bool running_ = false;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> recording_{false};
};
