// The settings pages' value tables (see SettingsValues.h).
#include "ui/SettingsValues.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <vector>

#include "bedrock/Bedrock.h"

namespace castora3 {

namespace {

// The brush width range that both clampBrushSize and brushSizeFromText keep to.
constexpr int kBrushMin = 1;
constexpr int kBrushMax = 64;
constexpr int kMaxFrameRate = 40;  // "MAX"

// Five steps of 5, cut toward zero as the integer division does.
int roundedDownToFive(int value) { return value / 5 * 5; }

// Removes what until none is left, also where a removal joins two halves of it.
bool eraseAll(std::string& text, const std::string& what)
{
    // Each search starts again from the front, so a match formed by a removal is found too: in
    // "<<a>a>" removing the inner "<a>" leaves "<a>", which the next search removes.
    bool erased = false;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what)) {
        text.erase(at, what.size());
        erased = true;
    }
    return erased;
}

}  // namespace

int clampBrushSize(int size) { return std::clamp(size, kBrushMin, kBrushMax); }

int brushSizeFromText(const std::string& text)
{
    // Blank or empty text has no number and gives 1.
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos)
        return kBrushMin;
    bool negative = false;
    // from_chars rejects a leading '+', so the sign is taken here; a '-' gives 1 whatever follows.
    if (text[at] == '+' || text[at] == '-') {
        negative = text[at] == '-';
        ++at;
    }
    long long value = 0;
    const char* first = text.data() + at;
    const char* last = text.data() + text.size();
    // Parsing stops at the first non-digit: "12px" gives 12, while "+ 5" (a space after the sign)
    // has no digits and gives 1.
    const auto [end, error] = std::from_chars(first, last, value);
    if (end == first || negative)
        return kBrushMin;  // no digits, or a number below 1
    // Out of range still moves end past the digits, so a number of thirty digits reaches here and
    // gives 64.
    if (error == std::errc::result_out_of_range)
        return kBrushMax;  // saturates like any large number
    return static_cast<int>(std::clamp<long long>(value, kBrushMin, kBrushMax));
}

int frameRateIndex(int frameRate)
{
    const int r = roundedDownToFive(frameRate);
    // 17 rounds to 15, index 2; 22 rounds to 20, index 3; 25 and above give index 4 (MAX); 3 or
    // any negative ends as 5, index 0.
    if (r > 20)
        return 4;
    return std::max(r, 5) / 5 - 1;
}

int frameRateForIndex(int index) { return index >= 4 ? kMaxFrameRate : 5 * std::max(index, 0) + 5; }

// Clamped to 5..20, so 40 (MAX) maps to index 3 and 7 to index 0.
int recordFrameRateIndex(int frameRate) { return std::clamp(roundedDownToFive(frameRate), 5, 20) / 5 - 1; }

int recordFrameRateForIndex(int index) { return 5 * std::clamp(index, 0, 3) + 5; }

int pagePosition(long long itemData, int pageCount)
{
    // Data 0 or below shows the first page; data past the count, e.g. 7 with 5 pages, shows page
    // 5.
    const long long d = itemData <= 0 ? 1 : itemData;
    if (d >= pageCount)
        return pageCount;
    return static_cast<int>(d);
}

std::string versionText(const std::string& fourPartVersion)
{
    std::vector<std::string> parts;
    bedrock::strSplit(fourPartVersion, ".", parts);
    int numbers[4] = {};
    bool ok = parts.size() == 4;
    for (std::size_t i = 0; ok && i < 4; ++i) {
        const std::string& p = parts[i];
        const auto [end, error] = std::from_chars(p.data(), p.data() + p.size(), numbers[i]);
        ok = !p.empty() && error == std::errc() && end == p.data() + p.size() && numbers[i] >= 0 &&
             numbers[i] <= 0xFFFF;
    }
    if (!ok)
        return "0.0.0";
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d", numbers[0], numbers[1], numbers[2]);
    return text;
}

std::string stripLinkMarkup(const std::string& text)
{
    std::string out = text;
    // "<</a>a>" loses "</a>" and becomes "<a>": go on until neither is left.
    for (bool more = true; more;) {
        const bool opening = eraseAll(out, "<a>");
        const bool closing = eraseAll(out, "</a>");
        more = opening || closing;
    }
    return out;
}

std::string nameFilterOf(const std::string& barFilter)
{
    std::vector<std::string> parts;
    bedrock::strSplit(barFilter, "|", parts);
    if (parts.size() < 2 || parts[0].empty())
        return {};
    std::string patterns = parts[1];
    // Qt separates a filter's patterns with spaces, so "Pictures|*.jpg;*.png||" gives "Pictures
    // (*.jpg *.png)".
    std::replace(patterns.begin(), patterns.end(), ';', ' ');
    return parts[0] + " (" + patterns + ")";
}

}  // namespace castora3
