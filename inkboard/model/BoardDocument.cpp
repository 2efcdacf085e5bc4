// Saving and opening whiteboard documents (see BoardDocument.h). The item
// writers are in ItemXml.cpp, the page's part in PageXml.cpp.
#include "BoardDocument.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "BoardState.h"
#include "ImageItem.h"
#include "Page.h"
#include "Parcel.h"
#include "Picture.h"
#include "bedrock/Bedrock.h"

namespace inkboard {

namespace {

namespace fs = std::filesystem;

// The page file's name inside the document folder, and the root element's name in it.
constexpr const char* kPageFileName = "painter.xml";
constexpr const char* kRootName = "TarnPainter";

// A folder of the work folder, made and emptied. Without a work folder
// there is none: "/Save" at the root of the disk is nobody's to empty.
bool freshFolder(const std::string& workDir, const std::string& folder)
{
    if (workDir.empty()) {
        bedrock::logout("whiteboard has no work folder");
        return false;
    }
    if (!bedrock::mkdir(folder)) {
        bedrock::logout("whiteboard folder %s cannot be made", folder.c_str());
        return false;
    }
    bedrock::rmdir(folder);
    return true;
}

bool writeWhole(std::FILE* out, const char* data, std::size_t size)
{
    // fwrite returns the number of bytes written, so a short write counts as failure.
    return std::fwrite(data, 1, size, out) == size;
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool written = writeWhole(out, bytes.data(), bytes.size());
    // fclose runs first and always closes the file; a buffered write that fails only on close also
    // fails the result.
    return std::fclose(out) == 0 && written;
}

// TinyXML's own layout (four blanks a level), written with every error seen.
bool writePageFile(const TiXmlDocument& doc, const std::string& path)
{
    TiXmlPrinter printer;
    // The printer gives a buffer and its length, and both are used, so the whole printed text is
    // written.
    doc.Accept(&printer);
    return writeFile(path, std::string(printer.CStr(), printer.Size()));
}

bool zipFolder(const std::string& folder, const std::string& target)
{
    auto archive = parcel::createZip(target);
    // Short-circuit order: nothing is added when the archive cannot be created, and closeZip takes
    // the archive over.
    return archive && parcel::addDirectory(*archive, folder) && parcel::closeZip(std::move(archive));
}

// A name of its own beside target, so the finished archive replaces the old
// document in one rename.
std::string partPath(const std::string& target)
{
    // The process id keeps two programs saving the same target apart, so "a.wbd" from process 4242
    // is built as "a.wbd.part4242".
    return target + ".part" + std::to_string(::getpid());
}

// TinyXML parses each element by recursion, so a file nested deep enough
// would end the program: the depth is measured first. Our files hold only
// elements, attributes and text; the other kinds of markup ("<!", "<?") are
// refused with it, so the count cannot be misled by them.
bool nestsWithin(const std::string& text, int limit)
{
    int depth = 0;
    for (std::size_t i = text.find('<'); i != std::string::npos; i = text.find('<', i)) {
        // At the end of the text, next is '\0', which counts as neither an opening nor a closing
        // tag.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '!' || next == '?') return false;
        // Only a letter or '_' after '<' starts an element; "a < b" in text is skipped up to its
        // next '>' and not counted.
        const bool opening = std::isalpha(static_cast<unsigned char>(next)) || next == '_';
        // The end of the tag; quoted attribute values may hold '>'.
        std::size_t j = i + 1;
        for (char quote = 0; j < text.size(); ++j) {
            const char c = text[j];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (opening && (c == '"' || c == '\'')) {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        // The depth never drops below 0, so stray closing tags cannot make room for deeper nesting
        // later.
        if (next == '/') {
            depth = std::max(0, depth - 1);
        } else if (opening && !(j < text.size() && text[j - 1] == '/')) {
            if (++depth > limit) return false;
        }
        // The next search starts at this tag's '>', or finds nothing once j is at the end.
        i = j;
    }
    return true;
}

bool readPageFile(const std::string& path, std::string& text)
{
    std::error_code error;
    // With an error_code the size query does not throw; a missing file sets error. The file is
    // sized before it is read, so one over 256 MiB is never loaded.
    const auto size = fs::file_size(path, error);
    if (error || size > kMaxPageFileBytes) {
        bedrock::logout("whiteboard document refused: %s is missing or too large", kPageFileName);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    // The stream's state reflects whether the file opened.
    return static_cast<bool>(in);
}

// Condensing is TinyXML's default and process-wide; it would fold the runs
// of blanks in texts, so it is off for the parse and restored after.
bool parseKeepingBlanks(TiXmlDocument& doc, const std::string& text)
{
    // The setting is saved and restored so the rest of the process keeps whatever it had.
    const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(false);
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    TiXmlBase::SetCondenseWhiteSpace(condensed);
    return !doc.Error();
}

}  // namespace

DocumentWriter::DocumentWriter(std::string saveDir, const PictureCodec* codec)
    : saveDir_(std::move(saveDir)), codec_(codec)
{
}

bool DocumentWriter::storePicture(const ImageItem& image, const std::string& fileName)
{
    // A file name is written once per document; only successes enter stored_, so a name that
    // failed is tried again by its next item.
    if (stored_.count(fileName)) return true;
    const std::string target = saveDir_ + "/" + fileName;
    const std::vector<std::uint8_t>& bytes = image.memoryCopy();
    const std::string source = bedrock::wstr2str(image.sourcePath());
    std::string sourceMd5;
    bool ok = false;
    if (!bytes.empty()) {
        ok = writeFile(target, std::string(bytes.begin(), bytes.end()));
    } else if (!source.empty() && bedrock::getMd5(source, sourceMd5) && sourceMd5 == image.md5()) {
        ok = copyFile(target, source);
    } else {
        // The last resort needs both a codec and a decoded picture, and passes the picture's
        // suffix to the encoder.
        ok = codec_ && image.picture() &&
             codec_->encodeFile(*image.picture(), target, bedrock::wstr2str(image.suffix()));
    }
    if (!ok) {
        bedrock::logout("whiteboard picture %s cannot be stored", fileName.c_str());
        return false;
    }
    stored_.insert(fileName);
    return true;
}

bool copyFile(const std::string& target, const std::string& source)
{
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    bedrock::mkdir(bedrock::getFileName(target, "dir"));
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    char chunk[8192];
    bool ok = true;
    // The loop stops at the first short write, or when fread returns 0 at end of file or on a read
    // error.
    for (std::size_t n; ok && (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) ok = writeWhole(out, chunk, n);
    // ferror separates a read error from the end of the file.
    ok = ok && !std::ferror(in);
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

bool saveBoard(const std::vector<Page*>& pages, const std::wstring& widePath, const std::string& workDir)
{
    const std::string target = bedrock::wstr2str(widePath);
    const std::string saveDir = workDir + "/Save";
    // A missing work folder stops the save before anything is built.
    if (!freshFolder(workDir, saveDir)) return false;

    TiXmlDocument doc;
    auto* root = static_cast<TiXmlElement*>(doc.LinkEndChild(new TiXmlElement(kRootName)));
    DocumentWriter writer(saveDir, pictureCodec());
    bool ok = true;
    // Each page gets one "page" element under the root, in list order; the first page that cannot
    // save stops the loop.
    for (const Page* page : pages) {
        auto* element = static_cast<TiXmlElement*>(root->LinkEndChild(new TiXmlElement("page")));
        if (!page->saveXml(*element, writer)) {
            ok = false;
            break;
        }
    }
    if (ok && !writePageFile(doc, saveDir + "/" + kPageFileName)) {
        bedrock::logout("whiteboard page file cannot be written in %s", saveDir.c_str());
        ok = false;
    }
    const std::string part = partPath(target);
    if (ok && !zipFolder(saveDir, part)) ok = false;
    std::error_code error;
    // std::filesystem::rename replaces an existing target, so the old document stays until a
    // complete archive takes its place.
    if (ok) fs::rename(part, target, error);
    if (ok && error) bedrock::logout("whiteboard document %s cannot be replaced: %s", target.c_str(), error.message().c_str());
    ok = ok && !error;
    // Any failure removes the part file; the error of that removal is ignored.
    if (!ok) fs::remove(part, error);
    // The Save folder is removed after a save that succeeded and after one that failed.
    bedrock::rmdir(saveDir);
    if (!ok) bedrock::logout("whiteboard not saved to %s", target.c_str());
    return ok;
}

bool openBoard(const std::wstring& widePath, const std::string& workDir, const CanvasGeometry* canvas,
               std::vector<std::unique_ptr<Page>>& pages)
{
    const std::string path = bedrock::wstr2str(widePath);
    const std::string loadDir = workDir + "/Load";
    if (!freshFolder(workDir, loadDir)) return false;
    // A refused archive removes the Load folder before the call returns false.
    if (!parcel::unzip(path, loadDir)) {
        bedrock::rmdir(loadDir);
        return false;
    }
    const std::string pageFile = loadDir + "/" + kPageFileName;
    std::string text;
    if (bedrock::getFileType(pageFile) != 0 || !readPageFile(pageFile, text)) {
        bedrock::logout("whiteboard document %s holds no %s", path.c_str(), kPageFileName);
        return false;
    }
    // The depth is checked before TinyXML parses anything.
    if (!nestsWithin(text, kPageFileDepth)) {
        bedrock::logout("whiteboard document %s refused: %s nests too deep or holds foreign markup", path.c_str(),
                        kPageFileName);
        return false;
    }
    TiXmlDocument doc;
    if (!parseKeepingBlanks(doc, text)) {
        bedrock::logout("whiteboard document %s: %s does not parse (%s)", path.c_str(), kPageFileName, doc.ErrorDesc());
        return false;
    }
    DocumentReader reader;
    reader.loadDir = loadDir;
    reader.canvas = canvas;
    // The arrays are copied into the reader, so it holds the same picture pointers as the shared
    // state.
    reader.stampImages = sharedPictures().stampImages;
    reader.textureImages = sharedPictures().textureImages;
    if (const TiXmlElement* root = doc.RootElement()) {
        // Each child element of the root becomes a page, whatever its name, and is appended to
        // pages after anything already there.
        for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
            auto page = std::make_unique<Page>();
            page->loadXml(*e, reader);
            pages.push_back(std::move(page));
        }
    }
    return true;
}

}  // namespace inkboard
