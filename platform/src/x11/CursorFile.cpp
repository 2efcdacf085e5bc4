// Reader of cursor files: the icon-style directory of .cur files (BMP or PNG
// pictures with a hot spot) and the RIFF "ACON" container of .ani files.
// These files come from users' settings, so nothing in them is trusted.
#include "platform/Cursor.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace plat {
namespace {

constexpr int kMaxSide = 256;                        // the directory's byte cannot say more
constexpr std::size_t kMaxFileBytes = 8u << 20;      // larger files are no cursors
// Caps checked before anything that size is built: directory entries, distinct ANI frames, and ANI
// steps, which is also the most values readDwords keeps.
constexpr std::size_t kMaxDirectoryEntries = 64;
constexpr std::size_t kMaxAniFrames = 256;
constexpr std::size_t kMaxAniSteps = 4096;
// Every step holds its own copy of its picture: a few large pictures played
// in many steps would otherwise take gigabytes from a file of a few kilobytes.
constexpr std::uint64_t kMaxAniPixels = 4096u * 32u * 32u;
// Floor for a frame's delay, so a rate of 0 jiffies still shows each frame for 10 ms.
constexpr int kMinDelayMs = 10;

// Bounds-checked little-endian view of a byte range.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Checks offset first and then len against what remains, so a huge offset plus len cannot wrap
    // and pass. u16, u32 and sub check nothing themselves: each use relies on an earlier has().
    bool has(std::size_t offset, std::size_t len) const { return offset <= size_ && len <= size_ - offset; }
    std::uint16_t u16(std::size_t o) const { return static_cast<std::uint16_t>(data_[o] | data_[o + 1] << 8); }
    std::uint32_t u32(std::size_t o) const {
        return static_cast<std::uint32_t>(data_[o]) | static_cast<std::uint32_t>(data_[o + 1]) << 8 |
               static_cast<std::uint32_t>(data_[o + 2]) << 16 | static_cast<std::uint32_t>(data_[o + 3]) << 24;
    }
    std::int32_t i32(std::size_t o) const { return static_cast<std::int32_t>(u32(o)); }
    bool tagIs(std::size_t o, const char* tag) const { return has(o, 4) && std::memcmp(data_ + o, tag, 4) == 0; }
    Bytes sub(std::size_t offset, std::size_t len) const { return {data_ + offset, len}; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// Width and height are read big-endian from bytes 16 to 23, the IHDR fields after the 8-byte
// signature and the chunk's length and type; the decoded picture must then match them.
std::optional<CursorImage> decodePng(Bytes b) {
    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
    QImage img;
    // The PNG header states the size: refuse before anything is allocated.
    if (b.size() < 24) return std::nullopt;
    const std::uint32_t w = static_cast<std::uint32_t>(b.data()[16]) << 24 | b.data()[17] << 16 | b.data()[18] << 8 | b.data()[19];
    const std::uint32_t h = static_cast<std::uint32_t>(b.data()[20]) << 24 | b.data()[21] << 16 | b.data()[22] << 8 | b.data()[23];
    if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) return std::nullopt;
    if (!img.loadFromData(raw, "PNG") || img.width() != static_cast<int>(w) || img.height() != static_cast<int>(h))
        return std::nullopt;
    img = img.convertToFormat(QImage::Format_ARGB32);
    CursorImage out;
    out.width = img.width();
    out.height = img.height();
    out.argb.reserve(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        out.argb.insert(out.argb.end(), line, line + out.width);
    }
    return out;
}

// Byte offsets of the palette, the colour (XOR) bitmap and the 1-bit mask (AND) bitmap inside the
// picture, with each row's padded length.
struct DibLayout {
    int width = 0, height = 0, bpp = 0;
    std::size_t paletteOffset = 0, paletteEntries = 0;
    std::size_t xorOffset = 0, xorStride = 0;
    std::size_t andOffset = 0, andStride = 0;
    bool hasMask = false;
};

std::optional<DibLayout> dibLayout(Bytes b) {
    if (!b.has(0, 40)) return std::nullopt;
    const std::uint32_t headerSize = b.u32(0);
    DibLayout l;
    l.width = b.i32(4);
    // The header's height counts the colour bitmap and the mask stacked, so it must be even and is
    // halved: 64 gives 32 rows.
    const std::int32_t doubledHeight = b.i32(8);
    l.bpp = b.u16(14);
    const std::uint32_t compression = b.u32(16);
    const std::uint32_t colorsUsed = b.u32(32);
    if (headerSize < 40 || !b.has(0, headerSize) || compression != 0) return std::nullopt;
    if (l.width < 1 || l.width > kMaxSide || doubledHeight < 2 || doubledHeight > 2 * kMaxSide || doubledHeight % 2)
        return std::nullopt;
    l.height = doubledHeight / 2;
    if (l.bpp != 1 && l.bpp != 4 && l.bpp != 8 && l.bpp != 24 && l.bpp != 32) return std::nullopt;
    if (l.bpp <= 8) {
        // Up to 8 bits a pixel indexes a palette of 4-byte entries; a count of 0 means the full
        // 2^bpp, 16 for 4 bits.
        const std::size_t full = std::size_t{1} << l.bpp;
        if (colorsUsed > full) return std::nullopt;
        l.paletteEntries = colorsUsed ? colorsUsed : full;
    }
    l.paletteOffset = headerSize;
    l.xorOffset = l.paletteOffset + l.paletteEntries * 4;
    // Rows are padded to 4 bytes: 20 pixels at 4 bits are 80 bits, rounded to 96, so 12 bytes;
    // their mask row takes (20+31)/32*4 = 4 bytes.
    l.xorStride = (static_cast<std::size_t>(l.width) * l.bpp + 31) / 32 * 4;
    l.andOffset = l.xorOffset + l.xorStride * l.height;
    l.andStride = (static_cast<std::size_t>(l.width) + 31) / 32 * 4;
    if (!b.has(l.xorOffset, l.xorStride * l.height)) return std::nullopt;
    l.hasMask = b.has(l.andOffset, l.andStride * l.height);
    // Without alpha the mask is the only transparency there is.
    if (!l.hasMask && l.bpp != 32) return std::nullopt;
    return l;
}

// Colour of one pixel of the colour (XOR) bitmap, alpha set opaque.
std::uint32_t dibColour(Bytes b, const DibLayout& l, int x, int y) {
    // Rows are stored bottom-up, so row y is stored row height-1-y. An index past the palette
    // gives opaque black; 24-bit pixels are stored blue, green, red, and 32-bit ones come back
    // with their stored alpha.
    const std::size_t row = l.xorOffset + static_cast<std::size_t>(l.height - 1 - y) * l.xorStride;
    auto palette = [&](std::size_t index) -> std::uint32_t {
        if (index >= l.paletteEntries) return 0xFF000000u;
        return 0xFF000000u | (b.u32(l.paletteOffset + index * 4) & 0xFFFFFFu);
    };
    switch (l.bpp) {
    // The leftmost pixel sits in the high bits: at 1 bit, pixel 9 is bit 6 of byte 1.
    case 1: return palette((b.data()[row + x / 8] >> (7 - x % 8)) & 1);
    case 4: return palette((b.data()[row + x / 2] >> (x % 2 ? 0 : 4)) & 0xF);
    case 8: return palette(b.data()[row + x]);
    case 24: {
        const std::size_t o = row + static_cast<std::size_t>(x) * 3;
        return 0xFF000000u | static_cast<std::uint32_t>(b.data()[o + 2]) << 16 | b.data()[o + 1] << 8 | b.data()[o];
    }
    default: return b.u32(row + static_cast<std::size_t>(x) * 4);
    }
}

bool masked(Bytes b, const DibLayout& l, int x, int y) {
    const std::size_t row = l.andOffset + static_cast<std::size_t>(l.height - 1 - y) * l.andStride;
    // A set bit marks the pixel transparent; mask rows are bottom-up too.
    return (b.data()[row + x / 8] >> (7 - x % 8)) & 1;
}

std::optional<CursorImage> decodeDib(Bytes b) {
    const auto l = dibLayout(b);
    if (!l) return std::nullopt;
    CursorImage out;
    out.width = l->width;
    out.height = l->height;
    out.argb.resize(static_cast<std::size_t>(out.width) * out.height);
    bool anyAlpha = false;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t c = dibColour(b, *l, x, y);
            anyAlpha = anyAlpha || (l->bpp == 32 && (c >> 24) != 0);
            out.argb[static_cast<std::size_t>(y) * out.width + x] = c;
        }
    // 32-bit pictures with an alpha channel carry their own transparency; all
    // others (and 32-bit ones whose alpha is all zero) take it from the mask.
    if (l->bpp == 32 && anyAlpha) return out;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::uint32_t& c = out.argb[static_cast<std::size_t>(y) * out.width + x];
            // Masked pixels become 0, fully transparent, the rest opaque; a 32-bit picture with no
            // mask and all-zero alpha thus comes out fully opaque.
            c = (l->hasMask && masked(b, *l, x, y)) ? 0u : (c | 0xFF000000u);
        }
    return out;
}

// The entry nearest to the usual 32-pixel cursor, the larger one on a tie.
std::size_t pickEntry(Bytes b, std::size_t count) {
    std::size_t best = 0;
    int bestScore = -1;
    for (std::size_t i = 0; i < count; ++i) {
        // A side byte of 0 stands for 256. Distance from 32 counts double and a larger side adds
        // 1: 48 scores 969 and beats 16 at 968, 32 scores 1000; the first of equal scores wins.
        const int side = b.data()[6 + i * 16] ? b.data()[6 + i * 16] : 256;
        const int score = 1000 - 2 * std::abs(side - 32) + (side > 32 ? 1 : 0);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    return best;
}

std::optional<CursorImage> parseIconDirectory(Bytes b) {
    // The first field must be 0; type 1 is an icon, type 2 a cursor, and the 16-byte entries
    // follow the 6-byte header.
    if (!b.has(0, 6) || b.u16(0) != 0) return std::nullopt;
    const std::uint16_t type = b.u16(2);
    const std::size_t count = b.u16(4);
    if ((type != 1 && type != 2) || count == 0 || count > kMaxDirectoryEntries || !b.has(6, count * 16))
        return std::nullopt;
    const std::size_t entry = 6 + pickEntry(b, count) * 16;
    const std::uint32_t bytes = b.u32(entry + 8);
    const std::uint32_t offset = b.u32(entry + 12);
    // At least 8 bytes are needed for the PNG signature compare.
    if (!b.has(offset, bytes) || bytes < 8) return std::nullopt;
    const Bytes picture = b.sub(offset, bytes);
    static const std::uint8_t kPngMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto image = std::memcmp(picture.data(), kPngMagic, 8) == 0 ? decodePng(picture) : decodeDib(picture);
    if (!image) return std::nullopt;
    if (type == 2) {
        // For cursors the entry's bytes 4 and 6 hold the hot spot, clamped into the decoded
        // picture since nothing ties them to its size.
        image->hotX = std::min<int>(b.u16(entry + 4), image->width - 1);
        image->hotY = std::min<int>(b.u16(entry + 6), image->height - 1);
    }
    return image;
}

struct AniParts {
    // Filled in chunk order: a later anih, rate or seq chunk replaces an earlier one, while each
    // fram list adds icons; bad turns into a refusal in assembleAni.
    bool haveHeader = false;
    std::uint32_t frames = 0, steps = 0, jiffies = 0, flags = 0;
    std::vector<std::uint32_t> rate, seq;
    std::vector<CursorImage> icons;
    std::uint64_t iconPixels = 0;
    bool bad = false;
};

std::vector<std::uint32_t> readDwords(Bytes chunk) {
    std::vector<std::uint32_t> out;
    // Whole dwords only: 1 to 3 trailing bytes are dropped.
    for (std::size_t o = 0; o + 4 <= chunk.size() && out.size() < kMaxAniSteps; o += 4) out.push_back(chunk.u32(o));
    return out;
}

// Calls visit(id offset, body) for each chunk in [begin, end); false when a
// chunk runs past the end.
template <typename Visit>
bool forEachChunk(Bytes b, std::size_t begin, std::size_t end, Visit visit) {
    std::size_t o = begin;
    while (o < end) {
        // An 8-byte id and length, then the body padded to even size. The length is compared with
        // what remains rather than added, so it cannot wrap: at 12 with end 100, 80 fits and 81
        // fails. A pad byte past the end just ends the loop.
        if (end - o < 8) return false;
        const std::uint32_t len = b.u32(o + 4);
        if (len > end - o - 8) return false;
        visit(o, b.sub(o + 8, len));
        o += 8 + len + (len & 1);
    }
    return true;
}

void readFrameList(Bytes list, AniParts& parts) {
    // Starts at 4 to skip the list's own fram tag; once one frame fails, the rest are skipped.
    const bool ok = forEachChunk(list, 4, list.size(), [&](std::size_t id, Bytes body) {
        if (!list.tagIs(id, "icon") || parts.bad) return;
        auto icon = parseIconDirectory(body);
        if (!icon || parts.icons.size() >= kMaxAniFrames || parts.iconPixels + icon->argb.size() > kMaxAniPixels) {
            parts.bad = true;
            return;
        }
        parts.iconPixels += icon->argb.size();
        parts.icons.push_back(std::move(*icon));
    });
    parts.bad = parts.bad || !ok;
}

std::optional<CursorData> assembleAni(const AniParts& p) {
    // Bit 0 of the header flags must be set, and the header's frame count must equal the icons
    // read.
    if (p.bad || !p.haveHeader || !(p.flags & 1) || p.icons.empty() || p.frames != p.icons.size()) return std::nullopt;
    const std::uint32_t steps = p.steps ? p.steps : p.frames;
    if (steps > kMaxAniSteps) return std::nullopt;
    // A seq or rate table needs an entry per step; without seq, steps index frames directly, so
    // they may not outnumber them. A step count of 0 means one step per frame.
    if (!p.seq.empty() && p.seq.size() < steps) return std::nullopt;
    if (!p.rate.empty() && p.rate.size() < steps) return std::nullopt;
    if (p.seq.empty() && steps > p.frames) return std::nullopt;
    std::uint64_t pixels = 0;
    // Indices are checked and pixels summed before any copy: 100 steps of one 256x256 frame are
    // 6,553,600 pixels, over the 4,194,304 allowed.
    for (std::uint32_t s = 0; s < steps; ++s) {
        const std::uint32_t frame = p.seq.empty() ? s : p.seq[s];
        if (frame >= p.icons.size()) return std::nullopt;
        pixels += p.icons[frame].argb.size();
    }
    if (pixels > kMaxAniPixels) return std::nullopt;
    CursorData out;
    for (std::uint32_t s = 0; s < steps; ++s) {
        const std::uint32_t frame = p.seq.empty() ? s : p.seq[s];
        const std::uint64_t jiffies = p.rate.empty() ? p.jiffies : p.rate[s];
        // Jiffies are 1/60 s, per step from rate or else the header's: 6 give 100 ms, 0 is raised
        // to 10 ms, more than 3600 are cut to 60 s. 64 bits keep jiffies*1000 from overflowing.
        const int delay = static_cast<int>(std::min<std::uint64_t>(jiffies * 1000 / 60, 60000));
        out.frames.push_back({p.icons[frame], std::max(delay, kMinDelayMs)});
    }
    return out;
}

std::optional<CursorData> parseAni(Bytes b) {
    // The RIFF size counts from byte 8, clamped to the bytes held; chunks start at 12, after RIFF,
    // size and ACON. parseCursor's tag checks guarantee those 12 bytes.
    const std::size_t end = std::min<std::size_t>(b.size(), std::size_t{b.u32(4)} + 8);
    AniParts parts;
    const bool ok = forEachChunk(b, 12, end, [&](std::size_t id, Bytes body) {
        if (b.tagIs(id, "anih")) {
            // The fields read reach byte 36: frames at 4, steps at 8, rate at 28, flags at 32.
            if (body.size() < 36) {
                parts.bad = true;
                return;
            }
            parts.haveHeader = true;
            parts.frames = body.u32(4);
            parts.steps = body.u32(8);
            parts.jiffies = body.u32(28);
            parts.flags = body.u32(32);
        } else if (b.tagIs(id, "rate")) {
            parts.rate = readDwords(body);
        } else if (b.tagIs(id, "seq ")) {
            parts.seq = readDwords(body);
        } else if (b.tagIs(id, "LIST") && body.tagIs(0, "fram")) {
            readFrameList(body, parts);
        }
    });
    if (!ok) return std::nullopt;
    return assembleAni(parts);
}

}  // namespace

std::optional<CursorData> parseCursor(const std::uint8_t* data, std::size_t size) {
    if (!data || size > kMaxFileBytes) return std::nullopt;
    const Bytes b(data, size);
    // Anything without the RIFF and ACON tags is read as one .cur or .ico picture, with a delay of
    // 0.
    if (b.tagIs(0, "RIFF") && b.tagIs(8, "ACON")) return parseAni(b);
    auto image = parseIconDirectory(b);
    if (!image) return std::nullopt;
    CursorData out;
    out.frames.push_back({std::move(*image), 0});
    return out;
}

std::optional<CursorData> loadCursorFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    char buf[65536];
    // 64 KiB blocks: the read at end of file fails yet still has bytes to keep, and the loop ends
    // on a read that yields none. Past 8 MiB it stops without reading the rest.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buf, buf + in.gcount());
        if (bytes.size() > kMaxFileBytes) return std::nullopt;
    }
    return parseCursor(bytes.data(), bytes.size());
}

}  // namespace plat
