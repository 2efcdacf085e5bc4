// The whiteboard's pages written as one PDF file: each page is rendered to an
// opaque picture, saved as PNG in the export's picture folder and placed at
// scale 1 on a PDF page of the picture's size in points. Helper threads
// render and save the next few pages while the document takes the current
// one, so memory stays bounded whatever the page count. The document is
// streamed to a temporary name beside the target and renamed over it only
// once it is complete: a failed export leaves no truncated file and keeps
// the file it was to replace.
#pragma once

#include <QImage>

#include <cstddef>
#include <functional>
#include <string>

namespace inkboard {

// Renders page index; called on helper threads, several pages at once but
// each page once. A null picture leaves that page out.
using PageRenderer = std::function<QImage(std::size_t index)>;

struct PdfWriteResult {
    bool ok = false;       // the document was closed and renamed into place
    int pagesWritten = 0;  // pages in the document
    std::string error;     // why it failed
};

PdfWriteResult writePdf(const std::string& path, std::size_t pageCount, const PageRenderer& render,
                        const std::string& pictureDir);

// "<dir>/0007.png" for index 7.
std::string pagePicturePath(const std::string& dir, std::size_t index);
// An opaque page as an RGB PNG, written for speed: the pictures only live
// until the document has taken them.
bool savePagePicture(const QImage& page, const std::string& path);

}  // namespace inkboard
