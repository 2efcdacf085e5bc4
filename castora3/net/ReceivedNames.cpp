// Name and path rules for received files and links; libcurl parses and
// decodes the URLs.
#include "net/ReceivedNames.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

namespace castora3 {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// CURLU_PATH_AS_IS keeps "../" steps instead of normalising them away, so hasParentStep still sees
// them; CURLU_NON_SUPPORT_SCHEME accepts schemes libcurl cannot fetch itself. Null on allocation
// or parse failure.
UrlHandle parseUrl(const std::string& url)
{
    UrlHandle handle(curl_url());
    if (!handle) return nullptr;
    const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), flags) != CURLUE_OK) return nullptr;
    return handle;
}

std::optional<std::string> urlPart(const UrlHandle& url, CURLUPart part, unsigned flags)
{
    char* text = nullptr;
    // A failed part or a null text gives nullopt; the libcurl string is copied, then freed with
    // curl_free.
    if (curl_url_get(url.get(), part, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::optional<std::string> percentDecode(const std::string& text)
{
    int length = 0;
    // The length comes from libcurl, so "%00" survives as a zero byte inside the string, which
    // callers then reject.
    char* decoded = curl_easy_unescape(nullptr, text.c_str(), static_cast<int>(text.size()), &length);
    if (!decoded) return std::nullopt;
    std::string out(decoded, static_cast<std::size_t>(length));
    curl_free(decoded);
    return out;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Splits on both separators and tests each piece for exactly "..": "a/../b" gives "a", "..", "b"
// and true; "a..b" and "..." do not match, and empty pieces from doubled separators are skipped.
bool hasParentStep(const std::string& path)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

bool isInside(const std::filesystem::path& folder, const std::filesystem::path& candidate)
{
    std::error_code error;
    // weakly_canonical resolves symbolic links in the existing part of each path, so a link inside
    // the folder that points outside is caught.
    const auto base = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto target = std::filesystem::weakly_canonical(candidate, error);
    if (error) return false;
    const auto relative = target.lexically_relative(base);
    // Inside means a first relative step other than ".." or ".": "/d/x" against "/d" gives "x";
    // "/d" itself gives "." and "/e/x" gives "../e/x", both refused; an empty result is refused
    // too.
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

}  // namespace

std::optional<std::string> receivedFileName(const std::string& name)
{
    const std::size_t cut = name.find_last_of("/\\");
    // "C:\pics\a.jpg" and "pics/a.jpg" both give "a.jpg"; "pics/" leaves an empty name and gives
    // none.
    std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
    if (last.empty() || last == "." || last == ".." || last.find('\0') != std::string::npos)
        return std::nullopt;
    return last;
}

std::optional<std::string> downloadFileName(const std::string& url)
{
    // Decoding comes first, so an encoded "%2F" becomes a separator and is cut like any other.
    const auto decoded = percentDecode(url);
    if (!decoded) return std::nullopt;
    return receivedFileName(*decoded);
}

bool isOwnLink(const std::string& url, const std::string& ownAddress)
{
    // With no known address, no link counts as own; the host part compared excludes any port.
    if (ownAddress.empty()) return false;
    const UrlHandle parsed = parseUrl(url);
    if (!parsed) return false;
    const auto host = urlPart(parsed, CURLUPART_HOST, 0);
    return host && *host == ownAddress;
}

std::optional<std::string> ownLinkPath(const std::string& url, const std::string& docDir)
{
    const UrlHandle parsed = parseUrl(url);
    if (!parsed) return std::nullopt;
    const auto rawPath = urlPart(parsed, CURLUPART_PATH, 0);
    if (!rawPath) return std::nullopt;
    const auto decoded = percentDecode(*rawPath);
    if (!decoded || decoded->find('\0') != std::string::npos || hasParentStep(*decoded)) return std::nullopt;

    std::string rest = *decoded;
    // Leading separators are stripped because operator/ with an absolute right side would replace
    // docDir entirely.
    rest.erase(0, rest.find_first_not_of("/\\"));
    if (rest.empty()) return std::nullopt;
    const std::filesystem::path full = std::filesystem::path(docDir) / rest;
    if (!isInside(docDir, full)) return std::nullopt;
    return full.string();
}

std::string fileExtension(const std::string& path)
{
    const std::size_t cut = path.find_last_of('/');
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    // Windows drops trailing dots and spaces from a name; "x.exe." is an exe.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    // Bytes pass through unsigned char, so UTF-8 bytes above 127 never reach tolower as negative
    // values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace castora3
