// Test doubles for the whiteboard model: a canvas of a given size and origin,
// pictures that are only a size, a codec that reads "PIC <w> <h>" files, and
// a drawing face that records what the items draw.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/CanvasGeometry.h"
#include "model/Graphics.h"
#include "model/Picture.h"

namespace inkboard::testing {

class FakeCanvas : public CanvasGeometry {
public:
    // Defaults to a 1920 x 1080 client area with its origin at the centre (960, 540). setOrigin
    // lets a test move the origin without building a new canvas.
    FakeCanvas(int w = 1920, int h = 1080, PointF o = {960, 540}) : w_(w), h_(h), origin_(o) {}
    PointF origin() const override { return origin_; }
    int clientWidth() const override { return w_; }
    int clientHeight() const override { return h_; }
    void setOrigin(PointF o) { origin_ = o; }

private:
    int w_, h_;
    PointF origin_;
};

// A picture made of nothing but a size. The codec below creates these from the numbers it parses.
class FakePicture : public Picture {
public:
    FakePicture(int w, int h) : w_(w), h_(h) {}
    int width() const override { return w_; }
    int height() const override { return h_; }

private:
    int w_, h_;
};

class FakeCodec : public PictureCodec {
public:
    std::unique_ptr<Picture> decode(const std::uint8_t* data, std::size_t size) const override
    {
        // The raw bytes become a string, and sscanf stops after the two numbers, so any trailing
        // bytes are ignored.
        return parse(std::string(reinterpret_cast<const char*>(data), size));
    }
    std::unique_ptr<Picture> decodeFile(const std::string& path) const override
    {
        // std::fclose is the deleter, so the file is closed on every return path. A failed fopen
        // yields nullptr.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
        if (!f) return nullptr;
        char buffer[64] = {};
        // At most 63 bytes are read. The final zero stays in place, which is enough for the short
        // "PIC w h" header.
        const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f.get());
        return parse(std::string(buffer, n));
    }

private:
    static std::unique_ptr<Picture> parse(const std::string& text)
    {
        int w = 0, h = 0;
        // Both integers must match; any other text, including an empty file, decodes to nullptr.
        if (std::sscanf(text.c_str(), "PIC %d %d", &w, &h) != 2) return nullptr;
        return std::make_unique<FakePicture>(w, h);
    }
};

// Installs the fake codec for the length of a test.
struct CodecScope {
    FakeCodec codec;
    // Registers the member codec for the test's duration. The destructor body runs before the
    // member is destroyed, so the registration is removed while the codec still exists.
    CodecScope() { setPictureCodec(&codec); }
    ~CodecScope() { setPictureCodec(nullptr); }
};

struct DrawCall {
    // The kind of call is recorded as text, so tests can count calls with count().
    std::string what;  // "curve", "line", "polygon", "rect", "ellipse", "fillEllipse", "fillPolygon", "picture", "text"
    std::vector<PointF> points;
    RectF rect;
    PenStyle pen;
    std::uint32_t fill = 0;
    // The transform at the moment of drawing is stored with each call, so tests can check where an
    // item placed itself.
    PointF translation;  // the transform's translation when drawn
    float rotation = 0;
};

class RecordingGraphics : public Graphics {
public:
    std::vector<DrawCall> calls;

    void resetTransform() override { t_ = {}; }
    void translate(float dx, float dy) override
    {
        // The offset is turned by the current rotation before it is added, so a translate after a
        // rotate moves along the turned axes.
        const PointF d = rotatePoint({dx, dy}, t_.rotation);
        t_.dx += d.x;
        t_.dy += d.y;
    }
    void rotate(float degrees) override { t_.rotation += degrees; }
    void save() override { stack_.push_back(t_); }
    void restore() override
    {
        // pop_back on an empty vector is undefined, so a restore with no matching save does
        // nothing.
        if (stack_.empty()) return;
        t_ = stack_.back();
        stack_.pop_back();
    }
    bool antialiasing() const override { return aa_; }
    void setAntialiasing(bool on) override { aa_ = on; }
    void drawCurve(const std::vector<PointF>& p, const PenStyle& pen) override { add("curve", p, {}, pen); }
    void drawLine(PointF a, PointF b, const PenStyle& pen) override { add("line", {a, b}, {}, pen); }
    void drawPolygon(const std::vector<PointF>& p, const PenStyle& pen) override { add("polygon", p, {}, pen); }
    void drawRect(const RectF& r, const PenStyle& pen) override { add("rect", {}, r, pen); }
    void drawEllipse(const RectF& r, const PenStyle& pen) override { add("ellipse", {}, r, pen); }
    void fillEllipse(const RectF& r, std::uint32_t argb) override { add("fillEllipse", {}, r, {}, argb); }
    void fillPolygon(const std::vector<PointF>& p, std::uint32_t argb) override { add("fillPolygon", p, {}, {}, argb); }
    void drawPicture(const Picture& pic, float x, float y) override
    {
        // A picture drawn at a point is recorded with its natural size as the rectangle.
        add("picture", {}, {x, y, float(pic.width()), float(pic.height())}, {});
    }
    void drawPicture(const Picture&, const RectF& r) override { add("picture", {}, r, {}); }
    void drawText(const std::wstring&, const TextFormat&, const RectF& r) override { add("text", {}, r, {}); }

    std::size_t count(const std::string& what) const
    {
        std::size_t n = 0;
        // The comparison gives a bool, which adds as 0 or 1.
        for (const auto& c : calls) n += c.what == what;
        return n;
    }

private:
    struct Transform {
        float dx = 0, dy = 0, rotation = 0;
    };
    void add(const std::string& what, std::vector<PointF> p, RectF r, PenStyle pen, std::uint32_t fill = 0)
    {
        calls.push_back({what, std::move(p), r, pen, fill, {t_.dx, t_.dy}, t_.rotation});
    }
    Transform t_;
    std::vector<Transform> stack_;
    bool aa_ = false;
};

}  // namespace inkboard::testing
