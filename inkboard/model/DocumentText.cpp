// The page file's number, colour and point texts (see DocumentText.h).
#include "DocumentText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>


namespace inkboard {

namespace {

// int's ends are exact in double, so clamping to them loses nothing.
constexpr double kIntMin = std::numeric_limits<int>::min();
constexpr double kIntMax = std::numeric_limits<int>::max();

// A NaN would make std::clamp's comparisons meaningless, so it is mapped to 0 first. A value of
// 3e9 gives 2147483647.
double saturated(float value)
{
    if (std::isnan(value)) return 0.0;
    return std::clamp(static_cast<double>(value), kIntMin, kIntMax);
}

}  // namespace

std::string colorToHex(std::uint32_t argb)
{
    char text[8];
    // Eight bytes hold "#", six digits and the terminator; alpha is dropped, so 0x80FF8000 gives
    // "#FF8000".
    std::snprintf(text, sizeof text, "#%02X%02X%02X", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    return text;
}

std::uint32_t hexToColor(const std::string& text)
{
    unsigned r = 0, g = 0, b = 0;
    // sscanf stops at the first field it cannot read, and the fields not read stay 0: a text
    // without "#" gives opaque black. Alpha is always set to FF.
    std::sscanf(text.c_str(), "#%02X%02X%02X", &r, &g, &b);
    return 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

std::string floatToText(float value)
{
    char text[32];
    // to_chars does not use the locale, so the decimal separator is always a point. 2.5 gives
    // "2.50" and 1e10 gives "2147483647.00". The longest text, "-2147483648.00", fits easily in 32
    // bytes.
    const auto result = std::to_chars(text, text + sizeof text, saturated(value), std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

int truncateToInt(float value)
{
    // -2.7 gives -2.
    return static_cast<int>(std::trunc(saturated(value)));  // exact in double
}

namespace {

// The same six characters isspace takes in the "C" locale, tested without any locale.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int prefixOf(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    long long value = 0;
    constexpr long long kLimit = 1LL << 31;
    // The accumulated value is capped at 2^31 so that a long run of digits cannot overflow the
    // long long.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = std::min(value * 10 + (text[i] - '0'), kLimit);
    value = negative ? -value : value;
    // After the sign, "-99999999999" gives -2147483648 and "2147483648" gives 2147483647. A lone
    // "-" gives 0, and "  +12abc" gives 12.
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// What bedrock::strTrim takes off the ends of a piece.
std::string_view trimmed(std::string_view piece)
{
    const auto trim = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!piece.empty() && trim(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && trim(piece.back())) piece.remove_suffix(1);
    return piece;
}

}  // namespace

int intPrefix(const char* text)
{
    // A null text reads as 0.
    return text ? prefixOf(text) : 0;
}

// "1.00 2.00, 3.50 -4.00" for the points (1,2) and (3.5,-4); 16 characters per point is only a
// reservation estimate.
std::string pointsToText(const std::vector<PointF>& points)
{
    std::string text;
    text.reserve(points.size() * 16);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i) text += ", ";
        text += floatToText(points[i].x);
        text += ' ';
        text += floatToText(points[i].y);
    }
    return text;
}

// Read in place: a page of thousands of strokes holds millions of numbers.
std::vector<PointF> textToPoints(const char* text)
{
    std::vector<PointF> points;
    if (!text) return points;
    const std::string_view all(text);
    // One piece per comma plus the last, so the vector grows once.
    points.reserve(static_cast<std::size_t>(std::count(all.begin(), all.end(), ',')) + 1);
    // Using <= visits the piece after the last comma even when it is empty. An empty text gives
    // one empty piece, which is skipped.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t comma = all.find(',', start);
        if (comma == std::string_view::npos) comma = all.size();
        const std::string_view piece = trimmed(all.substr(start, comma - start));
        start = comma + 1;
        const std::size_t blankAt = piece.find(' ');
        if (blankAt == std::string_view::npos) continue;  // fewer than two parts
        const std::string_view second = piece.substr(blankAt + 1);
        // Each part is read by its integer prefix, so the fractions pointsToText writes are
        // dropped: "3.50 -4.00" reads back as (3,-4). Any parts after the second are ignored.
        points.push_back({static_cast<float>(prefixOf(piece.substr(0, blankAt))),
                          static_cast<float>(prefixOf(second.substr(0, second.find(' '))))});
    }
    return points;
}

}  // namespace inkboard
