// The whiteboard's document import, worker side (see DocumentImport.h).
#include "DocumentImport.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "ConverterTokens.h"
#include "WaitWnd.h"
#include "bedrock/Bedrock.h"
#include "glossa/Glossa.h"
#include "platform/Process.h"

namespace inkboard {

namespace {

namespace fs = std::filesystem;

// converterDir may be read on a worker thread while a test sets the folder.
std::mutex converterDirLock;  // guards converterDirOverride
std::string converterDirOverride;

// Removing and recreating the folder drops any pages of an earlier run.
void emptyFolder(const std::string& folder)
{
    bedrock::rmdir(folder);
    bedrock::mkdir(folder);
}

// Starts converter (a file of the converter folder) with three arguments and
// waits for it; true when it exited 0.
bool runConverter(const char* converter, const std::vector<std::string>& args)
{
    plat::ProcessOptions options;
    // The converter's file name is joined to the folder as read at this moment.
    options.program = converterDir() + "/" + converter;
    options.args = args;
    options.hidden = true;
    std::unique_ptr<plat::Process> process = plat::Process::start(options);
    if (!process) {
        bedrock::logout("whiteboard: the converter %s cannot be started", options.program.c_str());
        return false;
    }
    // On timeout the process is ended and the call counts as failed.
    if (!process->wait(converterWaitLimitMs())) {
        bedrock::logout("whiteboard: the converter %s did not finish in time and was ended", converter);
        process->terminate();
        return false;
    }
    // args.front() in the log is the input document, because each caller passes it first.
    if (process->exitCode() != siblings::kConverterOk) {
        bedrock::logout("whiteboard: the converter %s failed on %s (exit %d)", converter, args.front().c_str(),
                        process->exitCode());
        return false;
    }
    return true;
}

}  // namespace

std::string converterDir()
{
    std::lock_guard<std::mutex> guard(converterDirLock);
    // An empty override gives the program folder back.
    return converterDirOverride.empty() ? bedrock::getAppDir() : converterDirOverride;
}

void setConverterDir(std::string dir)
{
    std::lock_guard<std::mutex> guard(converterDirLock);
    converterDirOverride = std::move(dir);
}

int converterWaitLimitMs()
{
    // In seconds, the limit is the number of children times each child's limit, plus 30, and then
    // it is multiplied by 1000: 4 children of 60 seconds would give 270000 ms.
    return (siblings::kMaxChildrenPerConversion * siblings::kChildLimitSeconds + 30) * 1000;
}

bool renderPdfPages(const std::string& input, const std::string& outputDir)
{
    emptyFolder(outputDir);
    // The folder is emptied before pagerip runs, so after a failure it holds nothing of an earlier
    // document.
    return runConverter("pagerip", {input, outputDir, siblings::kPageRipToken});
}

bool convertOfficeDocument(const std::string& input, const std::string& outputPdf)
{
    return runConverter("Docshift", {input, outputPdf, siblings::kDocShiftToken});
}

std::vector<std::string> convertedPictures(const std::string& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields no entries, so the result is empty rather
    // than an exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
    }
    // Sorted as whole path strings; since all of them share the folder, the file names decide the
    // order.
    std::sort(files.begin(), files.end());
    return files;
}

// The result is not returned, because the caller lists the folder afterwards.
void pdfImportThread(const WorkerJob& job) { renderPdfPages(job.path, job.workDir + "/pagerip"); }

void officeImportThread(const WorkerJob& job)
{
    const std::string folder = job.workDir + "/o2p";
    emptyFolder(folder);
    const std::string pdf = folder + "/temp.pdf";
    // Docshift's PDF lands in the o2p folder, which was emptied just before, and is then rendered
    // as in a PDF import.
    if (convertOfficeDocument(job.path, pdf)) {
        renderPdfPages(pdf, job.workDir + "/pagerip");
    } else {
        // No pages of an earlier import may come back as this one's.
        emptyFolder(job.workDir + "/pagerip");
    }
}

bool runDocumentImport(ImportKind kind, const std::wstring& path, const std::string& workDir, QWidget* parent,
                       std::vector<std::string>& pictures)
{
    const std::string narrow = bedrock::wstr2str(path);
    // A path for which getFileType does not give 0 returns false before pictures is cleared, so
    // the caller's list is left untouched.
    if (bedrock::getFileType(narrow) != 0) return false;
    pictures.clear();
    // Without a work folder nothing runs, yet the call returns true with an empty list.
    if (workDir.empty()) {
        bedrock::logout("whiteboard: no work folder, %s is not imported", narrow.c_str());
        return true;
    }
    std::error_code ec;
    // Absolute, so that a name starting with '-' never reads as an option.
    const WorkerJob job{fs::absolute(narrow, ec).string(), workDir};
    // Looked up in the section "paintermainwnd" rather than in this file's own section.
    const std::wstring message = glossa::translate(L"努力加载中", "paintermainwnd");
    // The job is copied into the worker's closure; the folder is listed right after runWorker,
    // which counts on the worker having ended by the time it returns.
    WaitWnd::runWorker(parent, message, [job, kind] {
        kind == ImportKind::office ? officeImportThread(job) : pdfImportThread(job);
    });
    pictures = convertedPictures(workDir + "/pagerip");
    return true;
}

}  // namespace inkboard
