// ImageItem: loading, fitting and drawing of a picture item (see ImageItem.h).
#include "ImageItem.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "CanvasGeometry.h"
#include "Graphics.h"
#include "Picture.h"
#include "bedrock/Bedrock.h"

namespace inkboard {

namespace {

float clampSide(float side)
{
    // Holds a side to [kMinSide, kMaxSide]; the negated test sends a NaN to the minimum.
    if (!(side >= ImageItem::kMinSide)) return ImageItem::kMinSide;  // NaN included
    return std::min(side, ImageItem::kMaxSide);
}

// The file's size, or -1 when it is no readable regular file.
std::int64_t fileSize(const std::string& path)
{
    // The error_code overloads report failure instead of throwing.
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status)) return -1;
    const auto size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

ImageItem::ImageItem(const RectF& box, const CanvasGeometry* canvas) : GraphicsItem(box, canvas) {}

ImageItem::~ImageItem() = default;

bool ImageItem::readIntoMemory(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff length = in.tellg();
    // tellg gives -1 on failure. The length is checked against the limit before the buffer is
    // allocated.
    if (length < 0 || length > kMaxFileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < bytes.size()) {
        in.read(reinterpret_cast<char*>(bytes.data() + got), static_cast<std::streamsize>(bytes.size() - got));
        const std::streamsize n = in.gcount();
        // A read that yields nothing ends the loop, whatever the cause.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // A file that shrank while it was read keeps what was read.
    bytes.resize(got);
    // The bytes are held by a shared pointer, so items given this picture through sharePictureOf
    // share one buffer.
    memoryCopy_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return true;
}

const std::vector<std::uint8_t>& ImageItem::memoryCopy() const
{
    // Without a copy, an empty static vector is returned, so callers always get a valid reference.
    static const std::vector<std::uint8_t> none;
    return memoryCopy_ ? *memoryCopy_ : none;
}

bool ImageItem::load(const std::wstring& widePath, bool fit, bool copyToMemory)
{
    const std::string path = bedrock::wstr2str(widePath);
    const std::int64_t size = fileSize(path);
    // A missing path, a directory or an unreadable file fails here, before anything is decoded.
    if (size < 0) {
        bedrock::logout("picture %s cannot be opened", path.c_str());
        return false;
    }
    if (size > kMaxFileBytes) {
        bedrock::logout("picture %s refused: %lld bytes is over the limit", path.c_str(), static_cast<long long>(size));
        return false;
    }
    const PictureCodec* codec = pictureCodec();
    suffix_ = bedrock::getFileName(widePath, L"suffix");
    // With copyToMemory, the item holds the bytes and forgets the path. Otherwise it keeps the
    // path and takes the MD5 from the file, or leaves it empty when that fails.
    if (copyToMemory) {
        if (!readIntoMemory(path)) {
            bedrock::logout("picture %s cannot be read", path.c_str());
            return false;
        }
        sourcePath_.clear();
        // The MD5 names the picture held, so it comes from the bytes read,
        // not from the file, which may have changed since.
        md5_ = bedrock::md5Hex(memoryCopy_->data(), memoryCopy_->size());
        picture_ = codec ? codec->decode(memoryCopy_->data(), memoryCopy_->size()) : nullptr;
    } else {
        if (!bedrock::getMd5(path, md5_)) md5_.clear();
        sourcePath_ = widePath;
        picture_ = codec ? codec->decodeFile(path) : nullptr;
    }
    // An undecodable picture, or one with no area, leaves the item without a picture or bytes.
    if (!picture_ || picture_->width() <= 0 || picture_->height() <= 0) {
        picture_.reset();
        memoryCopy_.reset();
        return false;
    }
    const float pw = static_cast<float>(picture_->width());
    const float ph = static_cast<float>(picture_->height());
    float w = pw, h = ph;
    // Fitting only shrinks, keeping 32 px of the client height free. For example, a 2000x1000
    // picture in a 1000x732 client area scales by min(0.5, 0.7)=0.5 to 1000x500. Without a canvas,
    // the scale is 1.
    if (fit) {
        const double cw = canvas() ? canvas()->clientWidth() : pw;
        const double ch = canvas() ? canvas()->clientHeight() : ph + 32;
        const double scale = std::min(1.0, std::min(cw / pw, (ch - 32) / ph));
        w = std::trunc(static_cast<float>(pw * scale));
        h = std::trunc(static_cast<float>(ph * scale));
    }
    // The item is placed at the page origin; its position is left to the caller.
    setCenter({0, 0});
    setClampedSize(w, h);
    return true;
}

void ImageItem::sharePictureOf(const ImageItem& loaded)
{
    // Copying the shared pointer shares the bytes instead of copying them. When the loaded item
    // has no picture, the size is left as it was.
    memoryCopy_ = loaded.memoryCopy_;
    md5_ = loaded.md5_;
    suffix_ = loaded.suffix_;
    sourcePath_ = loaded.sourcePath_;
    picture_ = loaded.picture_;
    setCenter({0, 0});
    if (picture_)
        setClampedSize(static_cast<float>(picture_->width()), static_cast<float>(picture_->height()));
}

void ImageItem::setClampedSize(float width, float height) { setSize(clampSide(width), clampSide(height)); }

// Clamping each side alone would squash a picture zoomed past a limit, and
// zooming back could never restore its shape.
void ImageItem::scaleBy(float factor)
{
    const float longer = std::max(width(), height());
    const float shorter = std::min(width(), height());
    // The factor is cut so the longer side just reaches the maximum. When that side is already
    // past it, the factor becomes 1, so the size does not change.
    if (longer > 0 && longer * factor > kMaxSide) factor = std::max(1.0f, kMaxSide / longer);
    // The factor is raised just enough for the shorter side to reach the minimum, but never above
    // 1. This test comes second, so when both apply the minimum wins.
    if (shorter > 0 && shorter * factor < kMinSide) factor = std::min(1.0f, kMinSide / shorter);
    setClampedSize(width() * factor, height() * factor);
}

void ImageItem::fitInto(const RectF& box)
{
    if (!picture_) return;
    const float pw = static_cast<float>(picture_->width());
    const float ph = static_cast<float>(picture_->height());
    // The largest uniform scale that fits the box. For example, a 400x200 picture in a 100x100 box
    // gives s=0.25 and 100x50, centred on the box.
    const float s = std::min(box.width / pw, box.height / ph);
    setCenter(box.center());
    setClampedSize(s * pw, s * ph);
}

void ImageItem::draw(Graphics& g)
{
    // The picture is stretched into the local box, so a resize scales the picture with it.
    if (picture_) g.drawPicture(*picture_, box());
    GraphicsItem::draw(g);
}

}  // namespace inkboard
