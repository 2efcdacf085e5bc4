// The office suite's headless PDF conversion (see OfficeConversion.h).
#include "OfficeConversion.h"

#include "ChildRun.h"
#include "SiblingPaths.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace siblings {

namespace {

namespace fs = std::filesystem;

// A folder beside the output, so the finished PDF is renamed into place.
std::string makeWorkDir(const fs::path& outputPdf)
{
    // mkdtemp replaces the XXXXXX in place, so the name is built in a writable string. Being in
    // the output's parent folder keeps the later rename on one file system.
    std::string pattern = (outputPdf.parent_path() / ".docshift-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

fs::path firstPdfIn(const fs::path& dir)
{
    std::error_code ec;
    // With the error_code overload, a missing or unreadable folder yields no entries and so an
    // empty path.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (entry.is_regular_file(ec) && entry.path().extension() == ".pdf") {
            return entry.path();
        }
    }
    return {};
}

}  // namespace

std::string findOfficeProgram()
{
    // Candidates are tried in this order; the first one this user may execute wins.
    for (const char* candidate : {"/usr/lib/libreoffice/program/soffice", "/usr/bin/soffice", "/usr/bin/libreoffice"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

std::string fileUrl(const std::string& absolutePath)
{
    std::string url = "file://";
    for (const unsigned char c : absolutePath) {
        // Each other byte becomes %XX, so a space gives "%20" and each byte of a multi-byte UTF-8
        // character is escaped on its own.
        const bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            char escaped[4];
            // Four bytes hold "%XX" and the terminating NUL.
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            url += escaped;
        }
    }
    return url;
}

int convertToPdf(const OfficeConversion& conversion, const std::string& input, const std::string& outputPdf,
                 std::string& error)
{
    if (conversion.office.empty()) {
        error = "the office suite (LibreOffice) is not installed";
        return kConverterToolMissing;
    }
    std::error_code ec;
    // An absolute input: a name starting with '-' must not read as an option.
    const fs::path source = fs::absolute(input, ec);
    if (ec || !fs::is_regular_file(source, ec)) {
        error = "no such document: " + input;
        return kConverterBadInput;
    }
    const fs::path target = fs::absolute(outputPdf, ec);
    fs::create_directories(target.parent_path(), ec);
    const std::string work = makeWorkDir(target);
    // makePrivateDir creates the profile when it is missing.
    if (work.empty() || !makePrivateDir(conversion.profileDir)) {
        error = "cannot make the working folders for " + target.string();
        return kConverterFailed;
    }
    const ChildResult run = runChildWithLimit(
        conversion.office,
        {"-env:UserInstallation=" + fileUrl(fs::absolute(conversion.profileDir).string()), "--headless",
         "--norestore", "--nologo", "--convert-to", "pdf", "--outdir", work, source.string()},
        conversion.limitMs);
    int result = kConverterOk;
    const fs::path pdf = firstPdfIn(work);
    // A timeout is checked first, so it is reported as kConverterTimedOut even if the suite left a
    // PDF behind.
    if (run.outcome == ChildOutcome::timedOut) {
        error = "the office suite ran past the time limit and was ended";
        result = kConverterTimedOut;
    } else if (!run.succeeded() || pdf.empty()) {
        error = "the office suite could not convert " + source.string();
        result = kConverterFailed;
    } else {
        // Only a successful run with a PDF reaches the rename, so on any failure the old target
        // stays as it was.
        fs::rename(pdf, target, ec);
        if (ec) {
            error = "cannot write " + target.string() + ": " + ec.message();
            result = kConverterFailed;
        }
    }
    // Runs on every outcome after the folder was made, so leftover partial output is removed too.
    fs::remove_all(work, ec);
    return result;
}

}  // namespace siblings
