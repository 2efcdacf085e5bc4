// The heart of pagerip: a PDF or XPS document, told apart by its first
// bytes, turned into one PNG picture per page, each at most kMaxPageSide
// pixels on its longer side whatever page size the document claims, named so
// that the names sort in page order. XPS goes through a temporary PDF first.
#pragma once

#include "ConverterTokens.h"

#include <string>

namespace siblings {

enum class DocumentKind { pdf, xps, unknown };

// By the first bytes: "%PDF" near the start, or a zip archive (an XPS package).
DocumentKind detectDocumentKind(const std::string& path);

struct PageRipTools {
    std::string pdftoppm = "/usr/bin/pdftoppm";  // poppler-utils
    std::string xpstopdf = "/usr/bin/xpstopdf";  // libgxps-utils
    int limitMs = kChildLimitSeconds * 1000;     // for each tool run
};

// "page-000001.png", "page-000002.png", ...: the name of page n (from 1).
std::string pagePictureName(int page);

// Writes the pages of input into outputDir (made when missing). The tools
// work in a folder of their own; the pictures are moved into outputDir once
// they have finished. Returns a ConverterExit code; kConverterOk only when at
// least one page was written.
int ripPages(const PageRipTools& tools, const std::string& input, const std::string& outputDir, std::string& error);

}  // namespace siblings
