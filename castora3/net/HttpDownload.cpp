// Downloads with libcurl into a temporary file that is renamed into place
// only after a complete, successful transfer.
#include "net/HttpDownload.h"

#include "bedrock/Bedrock.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace castora3 {
namespace {

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isSuccess(long status) { return status >= 200 && status < 300; }

// The write target: the temporary file is made on the first chunk, so a
// transfer that delivers nothing makes no file.
struct Target {
    CURL* handle = nullptr;
    std::string path;
    std::string tempPath;
    std::FILE* file = nullptr;
    bool refusedStatus = false;

    ~Target()
    {
        if (file) std::fclose(file);
    }

    bool create()
    {
        std::vector<char> name(path.begin(), path.end());
        const std::string suffix = ".part-XXXXXX";
        name.insert(name.end(), suffix.begin(), suffix.end());
        name.push_back('\0');
        const int fd = ::mkstemp(name.data());
        if (fd < 0) return false;
        ::fchmod(fd, 0644);  // readable by the web server; never executable
        tempPath = name.data();
        file = ::fdopen(fd, "wb");
        if (!file) {
            ::close(fd);
            return false;
        }
        return true;
    }

    void discard()
    {
        if (file) std::fclose(file);
        file = nullptr;
        if (!tempPath.empty()) std::remove(tempPath.c_str());
        tempPath.clear();
    }
};

std::size_t writeChunk(char* data, std::size_t size, std::size_t count, void* userdata)
{
    auto* target = static_cast<Target*>(userdata);
    long status = 0;
    curl_easy_getinfo(target->handle, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccess(status)) {
        // An error page or a redirect's body is no file the phone meant.
        target->refusedStatus = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (!target->file && !target->create()) {
        bedrock::logout(L"create file failed: %ls\n", bedrock::str2wstr(target->path).c_str());
        return CURL_WRITEFUNC_ERROR;
    }
    return std::fwrite(data, size, count, target->file);
}

int checkCancel(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(userdata);
    return cancel && cancel->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

void configure(CURL* handle, const std::string& url, Target& target, const DownloadOptions& options)
{
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &writeChunk);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(handle, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, options.connectTimeoutSec);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, options.lowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSec);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &checkCancel);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, options.cancel);
}

bool hasHttpScheme(const std::string& url)
{
    static const char* const schemes[] = {"http://", "https://"};
    for (const char* scheme : schemes) {
        const std::string s(scheme);
        if (url.size() >= s.size() && strncasecmp(url.c_str(), s.c_str(), s.size()) == 0) return true;
    }
    return false;
}

}  // namespace

DownloadOutcome fetchToFile(const std::string& url, const std::string& path, const DownloadOptions& options)
{
    DownloadOutcome outcome;
    if (!hasHttpScheme(url)) {
        outcome.curlCode = CURLE_UNSUPPORTED_PROTOCOL;
        bedrock::logout("download %s failed: %d", url.c_str(), outcome.curlCode);
        return outcome;
    }
    initCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        outcome.curlCode = CURLE_FAILED_INIT;
        bedrock::logout("download %s failed: %d", url.c_str(), outcome.curlCode);
        return outcome;
    }
    Target target;
    target.handle = handle.get();
    target.path = path;
    configure(handle.get(), url, target, options);

    const CURLcode code = curl_easy_perform(handle.get());
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &outcome.status);
    outcome.curlCode = target.refusedStatus ? CURLE_OK : static_cast<int>(code);
    if (code != CURLE_OK && !target.refusedStatus) {
        bedrock::logout("download %s failed: %d", url.c_str(), outcome.curlCode);
        target.discard();
        return outcome;
    }
    if (!isSuccess(outcome.status)) {
        bedrock::logout("download %s failed: HTTP status %ld", url.c_str(), outcome.status);
        target.discard();
        return outcome;
    }
    if (!target.file) {
        bedrock::logout("download %s delivered nothing", url.c_str());
        return outcome;
    }
    const bool flushed = std::fclose(target.file) == 0;
    target.file = nullptr;
    if (!flushed || std::rename(target.tempPath.c_str(), path.c_str()) != 0) {
        bedrock::logout("download %s failed: cannot store %s", url.c_str(), path.c_str());
        target.discard();
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

bool httpDownload(const std::string& url, const std::string& path, const DownloadOptions& options)
{
    if (!fetchToFile(url, path, options).ok) return false;
    std::FILE* check = std::fopen(path.c_str(), "rb");
    if (!check) return false;
    std::fclose(check);
    return true;
}

}  // namespace castora3
