// ImageItem: a picture on a page, inserted from a file, a screen capture, an
// imported document or a saved board. It is drawn stretched into its box and
// knows the MD5 of the bytes it came from, which identifies the picture when
// the same one is sent again and names its file in a saved board.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GraphicsItem.h"

namespace inkboard {

class Picture;

class ImageItem : public GraphicsItem {
public:
    // Larger files are refused before anything is read.
    static constexpr std::int64_t kMaxFileBytes = 256LL * 1024 * 1024;
    // Zoom, fitting and the picture grid keep each side within these.
    static constexpr float kMinSide = 1.0f;
    static constexpr float kMaxSide = 32768.0f;

    ImageItem(const RectF& box, const CanvasGeometry* canvas);
    ~ImageItem() override;

    // Decodes the file through the installed picture codec. fit: scaled down
    // (never up) to the canvas's client size less 32 px of height, centred on
    // the page origin; else the picture's own size. copyToMemory: the file's
    // bytes are kept with the item and the file may go afterwards.
    bool load(const std::wstring& path, bool fit, bool copyToMemory);
    // Takes the picture of an item loaded before from the same file, at the
    // picture's own size: both keep one decoded copy and one copy of the
    // bytes, so a board holding a picture many times holds its pixels once.
    void sharePictureOf(const ImageItem& loaded);
    // Largest size of the picture's aspect that fits box, centred in it; may enlarge.
    void fitInto(const RectF& box);

    void draw(Graphics& g) override;
    bool saveXml(TiXmlElement& element, DocumentWriter& writer) const override;

    std::string md5() const { return md5_; }
    const std::wstring& suffix() const { return suffix_; }
    const std::wstring& sourcePath() const { return sourcePath_; }
    const Picture* picture() const { return picture_.get(); }
    const std::vector<std::uint8_t>& memoryCopy() const;
    // Scales width and height alike; the factor stops where the first side
    // reaches kMinSide or kMaxSide, so the picture keeps its shape there.
    void scaleBy(float factor);
    // Sets the size with each side kept within kMinSide..kMaxSide.
    void setClampedSize(float width, float height);

private:
    bool readIntoMemory(const std::string& path);

    // Shared with the items that took this item's picture.
    std::shared_ptr<const std::vector<std::uint8_t>> memoryCopy_;
    std::string md5_;
    std::wstring suffix_;
    std::shared_ptr<const Picture> picture_;
    std::wstring sourcePath_;
};

}  // namespace inkboard
