// Clocks and the fitting of pictures into boxes.
#include "bedrock/Bedrock.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace bedrock {

std::int64_t gettime()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string getCurrentTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[80];
    std::snprintf(text, sizeof text, "%d%02d%02d-%02d.%02d.%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

Size keepRatio(int boxWidth, int boxHeight, int width, int height)
{
    if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) {
        return {};
    }
    // Compared in 64 bits: photo sizes times screen sizes overflow 32.
    const std::int64_t wide = static_cast<std::int64_t>(width) * boxHeight;
    const std::int64_t tall = static_cast<std::int64_t>(height) * boxWidth;
    if (wide >= tall) {
        const double h = static_cast<double>(boxWidth) * height / width;
        return {boxWidth, static_cast<int>(std::lround(h))};
    }
    const double w = static_cast<double>(boxHeight) * width / height;
    return {static_cast<int>(std::lround(w)), boxHeight};
}

// The size is first fitted into the rectangle with its ratio kept, then centred.
Rect putCenter(const Rect& rect, int width, int height)
{
    const Size fitted = keepRatio(rect.width, rect.height, width, height);
    return {rect.x + (rect.width - fitted.width) / 2, rect.y + (rect.height - fitted.height) / 2,
            fitted.width, fitted.height};
}

}  // namespace bedrock
