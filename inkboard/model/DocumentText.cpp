// The page file's number, colour and point texts (see DocumentText.h).
#include "DocumentText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "bedrock/Bedrock.h"

namespace inkboard {

namespace {

constexpr double kIntMin = std::numeric_limits<int>::min();
constexpr double kIntMax = std::numeric_limits<int>::max();

double saturated(float value)
{
    if (std::isnan(value)) return 0.0;
    return std::clamp(static_cast<double>(value), kIntMin, kIntMax);
}

}  // namespace

std::string colorToHex(std::uint32_t argb)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    return text;
}

std::uint32_t hexToColor(const std::string& text)
{
    unsigned r = 0, g = 0, b = 0;
    std::sscanf(text.c_str(), "#%02X%02X%02X", &r, &g, &b);
    return 0xFF000000u | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

std::string floatToText(float value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, saturated(value), std::chars_format::fixed, 2);
    return std::string(text, result.ptr);
}

int truncateToInt(float value)
{
    return static_cast<int>(std::trunc(saturated(value)));  // exact in double
}

int intPrefix(const char* text)
{
    if (!text) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long long value = 0;
    constexpr long long kLimit = 1LL << 31;
    for (; *text >= '0' && *text <= '9'; ++text) value = std::min(value * 10 + (*text - '0'), kLimit);
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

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

std::vector<PointF> textToPoints(const char* text)
{
    std::vector<PointF> points;
    if (!text) return points;
    std::vector<std::string> pieces, parts;
    bedrock::strSplit(text, ",", pieces);
    points.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        bedrock::strSplit(bedrock::strTrim(piece), " ", parts);
        if (parts.size() < 2) continue;
        points.push_back({static_cast<float>(intPrefix(parts[0].c_str())), static_cast<float>(intPrefix(parts[1].c_str()))});
    }
    return points;
}

}  // namespace inkboard
