// Parcel: the zip archives of whiteboard documents. Writing zips the files of
// one folder as top-level entries; reading extracts an archive's top-level
// files into a folder, and refuses, before anything is written, an archive
// that could write elsewhere or without end (absolute names, "..", back
// slashes, links and devices, more entries or bytes than a document holds).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace inkboard::parcel {

struct Archive;
// An archive that is never closed is discarded: nothing is left at its path.
struct ArchiveDiscard {
    void operator()(Archive* archive) const;
};
using ArchivePtr = std::unique_ptr<Archive, ArchiveDiscard>;

// A new archive at path (an existing file there is replaced only by closeZip).
ArchivePtr createZip(const std::string& path);
// Every regular file directly in folder, as an entry named by its file name;
// pictures that are compressed already are stored as they are.
bool addDirectory(Archive& archive, const std::string& folder);
// Writes the archive; false when it could not be written whole.
bool closeZip(ArchivePtr archive);

struct UnzipLimits {
    std::uint64_t maxEntries = 20000;
    std::uint64_t maxBytes = 2ULL << 30;  // all entries together, as extracted
};

// Extracts the plain top-level files of the archive into folder, each made
// new without following links; entries in subfolders and folders themselves
// are left out. False (and the files extracted so far removed) when the
// archive cannot be read, is refused, or a file cannot be written.
bool unzip(const std::string& archivePath, const std::string& folder, const UnzipLimits& limits = {});

}  // namespace inkboard::parcel
