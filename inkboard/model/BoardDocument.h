// The whiteboard document: a zip archive (".wbd") of a folder holding
// "painter.xml", which describes every page and item, and one file per
// distinct picture, named by its MD5. Saving builds that folder in the work
// folder's "Save" and zips it; opening unzips into "Load" and reads the pages
// back. A document is replaced only by a complete one, and opening refuses an
// archive or page file that could write outside "Load", nest without end or
// stall drawing.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace inkboard {

class CanvasGeometry;
class ImageItem;
class Page;
class Picture;
class PictureCodec;

// What the item writers need while a document is built: the folder the
// picture files go to, each stored once.
class DocumentWriter {
public:
    DocumentWriter(std::string saveDir, const PictureCodec* codec);
    // The picture's file under its name: the bytes it was decoded from as they
    // are, else its source file while that still has the picture's MD5, else
    // the picture encoded anew. False (and a log line) when none can be written.
    bool storePicture(const ImageItem& image, const std::string& fileName);

private:
    std::string saveDir_;
    const PictureCodec* codec_;
    std::set<std::string> stored_;
};

// What the page reader needs: where the pictures were extracted, the canvas
// new items belong to, and the library's stamp and texture pictures.
struct DocumentReader {
    std::string loadDir;
    const CanvasGeometry* canvas = nullptr;
    std::array<const Picture*, 10> stampImages{};
    std::array<const Picture*, 6> textureImages{};
    // The picture items read so far in this opening, by file name (their
    // pages outlive the reader): later items of a file share its picture
    // instead of decoding it again.
    mutable std::map<std::string, const ImageItem*> loadedPictures;
};

// The element depth painter.xml has (root, page, item); deeper files are refused.
constexpr int kPageFileDepth = 3;
// Pen widths read from a file are held to the panes' maximum, font sizes too.
constexpr int kMaxReadWidth = 58;
constexpr int kMaxReadFontSize = 72;
constexpr std::size_t kMaxPageFileBytes = 256u << 20;

// Saves the pages to target (a ".wbd" path) through workDir + "/Save".
// False, with a log line, when the page file, a picture or the archive
// cannot be written; an existing document at target then stays as it was.
bool saveBoard(const std::vector<Page*>& pages, const std::wstring& target, const std::string& workDir);

// Opens the document at path through workDir + "/Load" and hands back its
// pages, each with the canvas for its items. False, and no page, when the
// archive is refused or holds no readable painter.xml.
bool openBoard(const std::wstring& path, const std::string& workDir, const CanvasGeometry* canvas,
               std::vector<std::unique_ptr<Page>>& pages);

// Byte-for-byte copy, making the target's folder; false when either side fails.
bool copyFile(const std::string& target, const std::string& source);

}  // namespace inkboard
