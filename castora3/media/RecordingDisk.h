// RecordingDisk: the recorder's view of the disk its files go to: how much
// room is left there, and how a file's data and a folder's entries are made
// durable. The system's by default; tests stand in a small or a slow disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct RecordingDisk {
    // The room a rewrite leaves on the disk: what a recording at the highest
    // quality on a 1920x1080 screen writes in ten minutes (2.0 x 1920 x 1080
    // bit/s of video and 64 kbit/s of sound, 316 MB). The copy is never what
    // fills the disk: it starts only with its own size and this much to
    // spare, and gives way when the room falls below it. Far more than the
    // copy can take between two of its checks (kCopyCheckBytes, and about
    // 3 MB of index at the end of an hour), so what else writes meanwhile (a
    // file a phone sends, the next recording in the moment before the copy
    // gives way to it) finds room.
    static constexpr std::int64_t kReserveBytes = (4147200LL + 64000LL) * 600 / 8;
    // How often the copy looks at the room and waits for its own write-back.
    static constexpr std::int64_t kCopyCheckBytes = 4LL << 20;

    // Bytes the program may still write on the file system that holds the
    // folder; -1 when it cannot be told.
    std::function<std::int64_t(const std::string& folder)> freeBytes;
    // Makes what was written to a file durable, its size included; false
    // with errno set when the disk refused.
    std::function<bool(int fd)> syncFile;
    // Makes a folder's entries (a file made, one renamed) durable.
    std::function<bool(int fd)> syncFolder;
    std::int64_t reserveBytes = kReserveBytes;
    std::int64_t copyCheckBytes = kCopyCheckBytes;

    // The same disk with every unset member the system's.
    RecordingDisk withSystemDefaults() const;
};
