// httpDownload: fetches one http or https URL into a file. Received links and
// the photo wall use it; the file appears under its name only once the whole
// body has arrived with a success status.
#pragma once

#include <atomic>
#include <string>

namespace castora3 {

struct DownloadOptions {
    long connectTimeoutSec = 15;
    // A transfer slower than lowSpeedBytes per second for lowSpeedSec ends.
    long lowSpeedBytes = 1;
    long lowSpeedSec = 30;
    // Set at shutdown: a transfer in progress stops soon after.
    const std::atomic<bool>* cancel = nullptr;
};

struct DownloadOutcome {
    bool ok = false;
    int curlCode = 0;  // CURLE_OK (0) unless the transfer itself failed
    long status = 0;   // the HTTP status, 0 when none arrived
};

// Downloads url into path. The body goes to a temporary name beside path and
// replaces path only when the transfer succeeded with a 2xx status and
// delivered at least one byte; otherwise nothing is left behind. Redirects
// are not followed (a 3xx is a failure). Logs "download %s failed: %d".
DownloadOutcome fetchToFile(const std::string& url, const std::string& path,
                            const DownloadOptions& options = {});

// True when the file at path exists and can be read after the download.
bool httpDownload(const std::string& url, const std::string& path, const DownloadOptions& options = {});

}  // namespace castora3
