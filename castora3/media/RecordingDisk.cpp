// RecordingDisk: statvfs for the room, fdatasync and fsync for durability.
#include "RecordingDisk.h"

#include <sys/statvfs.h>
#include <unistd.h>

// A copy with each unset function filled in; freeBytes is blocks free to unprivileged users times
// the fragment size, -1 when statvfs fails; files sync with fdatasync, folders with fsync.
RecordingDisk RecordingDisk::withSystemDefaults() const
{
    RecordingDisk disk = *this;
    if (!disk.freeBytes)
        disk.freeBytes = [](const std::string& folder) -> std::int64_t {
            struct statvfs info {};
            if (::statvfs(folder.c_str(), &info) != 0)
                return -1;
            return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
        };
    if (!disk.syncFile)
        disk.syncFile = [](int fd) { return ::fdatasync(fd) == 0; };
    if (!disk.syncFolder)
        disk.syncFolder = [](int fd) { return ::fsync(fd) == 0; };
    return disk;
}
