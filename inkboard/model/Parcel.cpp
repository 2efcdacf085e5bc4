// Parcel over libzip (see Parcel.h).
#include "Parcel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "bedrock/Bedrock.h"

namespace inkboard::parcel {

// Holds the libzip handle; ArchiveDiscard is its deleter.
struct Archive {
    zip_t* zip = nullptr;
};

void ArchiveDiscard::operator()(Archive* archive) const
{
    // A handle still open is discarded without writing anything. closeZip nulls the handle after a
    // successful close, so in that case only the struct is deleted.
    if (archive && archive->zip) zip_discard(archive->zip);
    delete archive;
}

namespace {

namespace fs = std::filesystem;

bool storedAsIs(const std::string& name)
{
    // The suffix is compared in lower case, so "PNG" and "png" both count. Formats that are
    // already compressed are stored rather than deflated again.
    std::string suffix = bedrock::getFileName(name, "suffix");
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* packed : {"png", "jpg", "jpeg", "gif", "webp"})
        if (suffix == packed) return true;
    return false;
}

// Why an entry makes the whole archive unacceptable, or null.
const char* refusal(const std::string& name, zip_uint8_t system, zip_uint32_t attributes)
{
    if (name.empty()) return "an empty name";
    if (name.front() == '/') return "an absolute name";
    if (name.find('\\') != std::string::npos) return "a back slash";
    // Iterating the path yields each component, so a ".." anywhere, as in "a/../b", refuses the
    // archive.
    for (const auto& part : fs::path(name))
        if (part == "..") return "a \"..\" component";
    // For entries made on Unix the file mode sits in the upper 16 bits of the external attributes.
    // A type of 0 (none recorded) passes; symlinks, devices and fifos do not.
    if (system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type != 0 && type != S_IFREG && type != S_IFDIR) return "a link or device";
    }
    return nullptr;
}

// A plain file directly in the folder: no folder entry, no path inside.
bool topLevelFile(const std::string& name) { return name.find('/') == std::string::npos && name != "."; }

// An entry chosen by screen: its libzip index and its name.
struct Entry {
    zip_uint64_t index;
    std::string name;
};

// Copies one entry into a file made new (never through a link), counting
// the bytes against what is left of the limit. created: the file exists now.
bool extract(zip_t* zip, const Entry& entry, const std::string& target, std::uint64_t& budget, bool& created)
{
    created = false;
    zip_file_t* in = zip_fopen_index(zip, entry.index, 0);
    if (!in) {
        bedrock::logout("archive entry %s cannot be read: %s", entry.name.c_str(), zip_strerror(zip));
        return false;
    }
    // O_EXCL fails if the target already exists and O_NOFOLLOW refuses a link there, so an
    // existing file is never overwritten; mode 0600 limits access to the owner.
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        bedrock::logout("archive entry %s cannot be written", entry.name.c_str());
        zip_fclose(in);
        return false;
    }
    // Set as soon as the file exists, so the caller also removes a partly written file.
    created = true;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(in, buffer.data(), buffer.size());
        if (n == 0) break;
        // Checked before subtracting, so the unsigned budget never wraps. The budget is shared by
        // all entries, so the limit covers the archive's total rather than each file.
        if (n < 0 || static_cast<std::uint64_t>(n) > budget) {
            bedrock::logout(n < 0 ? "archive entry %s is damaged" : "archive refused: %s unpacks beyond the limit",
                            entry.name.c_str());
            ok = false;
            break;
        }
        budget -= static_cast<std::uint64_t>(n);
        // write may accept fewer bytes than asked, so this loops until the chunk is done; a return
        // of 0 or less ends the entry with failure.
        for (zip_int64_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) ok = false;
            done += w > 0 ? w : 0;
        }
        if (!ok) {
            bedrock::logout("archive entry %s cannot be written", entry.name.c_str());
            break;
        }
    }
    zip_fclose(in);
    // A failing close also fails the entry, since a write error may first be reported there.
    if (::close(out) != 0) ok = false;
    return ok;
}

// The entries to extract, or false when the archive is refused.
bool screen(zip_t* zip, const std::string& archivePath, const UnzipLimits& limits, std::vector<Entry>& entries)
{
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    // A negative count is libzip's error result.
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.maxEntries) {
        bedrock::logout("archive %s refused: %lld entries", archivePath.c_str(), static_cast<long long>(count));
        return false;
    }
    std::uint64_t declared = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip, i, ZIP_FL_ENC_GUESS, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            bedrock::logout("archive %s refused: entry %llu unreadable", archivePath.c_str(),
                            static_cast<unsigned long long>(i));
            return false;
        }
        const std::string name = st.name;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(zip, i, 0, &system, &attributes);
        // Every entry, nested ones too, passes through refusal before topLevelFile filters it, so
        // one bad entry anywhere refuses the whole archive.
        if (const char* why = refusal(name, system, attributes)) {
            bedrock::logout("archive %s refused: entry \"%s\" has %s", archivePath.c_str(), name.c_str(), why);
            return false;
        }
        if (!topLevelFile(name)) continue;
        // Only top-level files count toward the declared total, and an entry without a known size
        // adds nothing; extract still enforces the real byte count.
        if (st.valid & ZIP_STAT_SIZE) declared += st.size;
        if (declared > limits.maxBytes) {
            bedrock::logout("archive %s refused: more than %llu bytes", archivePath.c_str(),
                            static_cast<unsigned long long>(limits.maxBytes));
            return false;
        }
        entries.push_back({i, name});
    }
    return true;
}

}  // namespace

ArchivePtr createZip(const std::string& path)
{
    int error = 0;
    // ZIP_TRUNCATE empties an existing archive at path instead of adding to it.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t e;
        // The code from zip_open is turned into a message through a temporary zip_error_t, which
        // is released after logging.
        zip_error_init_with_code(&e, error);
        bedrock::logout("archive %s cannot be made: %s", path.c_str(), zip_error_strerror(&e));
        zip_error_fini(&e);
        return nullptr;
    }
    ArchivePtr archive(new Archive);
    archive->zip = zip;
    return archive;
}

bool addDirectory(Archive& archive, const std::string& folder)
{
    std::error_code error;
    std::vector<fs::path> files;
    // is_regular_file follows links, so it is the is_symlink test that keeps a link to a file out;
    // subfolders are not entered.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file(error) && !entry.is_symlink(error)) files.push_back(entry.path());
    if (error) {
        bedrock::logout("folder %s cannot be listed", folder.c_str());
        return false;
    }
    // Sorting makes the archive list its files in the same order each time.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        zip_source_t* source = zip_source_file(archive.zip, file.c_str(), 0, -1 /* to the end */);
        const zip_int64_t index = source ? zip_file_add(archive.zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // On success the archive takes over the source, so only a failed add leaves it to be
            // freed here.
            if (source) zip_source_free(source);
            bedrock::logout("%s cannot be added to the archive: %s", file.c_str(), zip_strerror(archive.zip));
            return false;
        }
        // Compression is set per entry after it is added; storedAsIs picks ZIP_CM_STORE for the
        // image formats.
        zip_set_file_compression(archive.zip, static_cast<zip_uint64_t>(index), storedAsIs(name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return true;
}

bool closeZip(ArchivePtr archive)
{
    if (!archive) return false;
    if (zip_close(archive->zip) != 0) {
        bedrock::logout("archive cannot be written: %s", zip_strerror(archive->zip));
        return false;  // the deleter discards it
    }
    // Nulled so that the deleter does not discard a handle that zip_close has already released.
    archive->zip = nullptr;
    return true;
}

bool unzip(const std::string& archivePath, const std::string& folder, const UnzipLimits& limits)
{
    int error = 0;
    zip_t* zip = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
    if (!zip) {
        bedrock::logout("archive %s cannot be opened (libzip error %d)", archivePath.c_str(), error);
        return false;
    }
    std::vector<Entry> entries;
    // Every entry is screened before anything is written, so a refused archive leaves no files at
    // all.
    bool ok = screen(zip, archivePath, limits, entries);
    std::vector<std::string> written;
    std::uint64_t budget = limits.maxBytes;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
        const std::string target = folder + "/" + entries[i].name;
        bool created = false;
        // Extraction stops at the first failed entry; a file it created is recorded even when the
        // entry fails.
        ok = extract(zip, entries[i], target, budget, created);
        if (created) written.push_back(target);
    }
    // The archive was opened read-only, so discarding it only releases the handle.
    zip_discard(zip);
    if (!ok) {
        // Nothing of a refused or broken archive stays.
        for (const std::string& path : written) ::unlink(path.c_str());
    }
    return ok;
}

}  // namespace inkboard::parcel
