// The heart of pagerip: a PDF or XPS document, told apart by its first
// bytes, turned into one PNG picture per page, each at most kMaxPageSide
// pixels on its longer side whatever page size the document claims, named so
// that the names sort in page order. XPS goes through a temporary PDF first.
// pdftoppm renders the pages as raw pictures, which are written as PNG on
// several threads with fast settings while it goes on: its own PNG writer
// would take several times as long, and each raw picture is removed once
// written, so they do not pile up on the disk.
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

// Writes the pages of input into outputDir (made when missing); the tools
// work in a folder of their own inside it, removed at the end. Returns a
// ConverterExit code; kConverterOk only when at least one page was written.
int ripPages(const PageRipTools& tools, const std::string& input, const std::string& outputDir, std::string& error);

// A binary PPM (P6, 8 bits) as an RGB PNG at the fastest settings; false
// when the input is no such picture or the output cannot be written.
bool ppmToPng(const std::string& ppm, const std::string& png);

}  // namespace siblings
