// The worker side of the whiteboard's document import: PDF and XPS files go
// to the converter pagerip, Office files first to Docshift and then to
// pagerip, each started from the program folder with its token; the pages
// come back as pictures in the work folder, taken in the order of their
// names. The import's worker touches no page, item or window.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace inkboard {

enum class ImportKind { pdfOrXps, office };

// Where pagerip and Docshift are looked for: the program folder, unless a
// test gives a folder of its own (empty gives the program folder back).
std::string converterDir();
void setConverterDir(std::string dir);

// The longest a converter is waited for: each of its tools has its own limit,
// this only guards against a converter that hangs itself.
int converterWaitLimitMs();

// pagerip on input into outputDir, which is emptied first. False when the
// converter is missing or failed (logged); outputDir may then be empty.
bool renderPdfPages(const std::string& input, const std::string& outputDir);
// Docshift on input, writing outputPdf. False when it is missing or failed (logged).
bool convertOfficeDocument(const std::string& input, const std::string& outputPdf);
// The files of folder sorted by name: the converter names pages so that
// they sort in page order, and a folder listing has no order of its own.
std::vector<std::string> convertedPictures(const std::string& folder);

struct WorkerJob {
    std::string path;     // the document, absolute
    std::string workDir;  // the board's work folder
};
// The workers' bodies: "<work>/pagerip" gets the pictures; an Office
// document goes through "<work>/o2p/temp.pdf".
void pdfImportThread(const WorkerJob& job);
void officeImportThread(const WorkerJob& job);

// The whole conversion under the wait dialog above parent. False, with
// nothing shown, when path is no existing file; otherwise pictures holds the
// converted pages in page order (none when the conversion failed).
bool runDocumentImport(ImportKind kind, const std::wstring& path, const std::string& workDir, QWidget* parent,
                       std::vector<std::string>& pictures);

}  // namespace inkboard
