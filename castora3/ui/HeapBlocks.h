// The heap blocks that ride on window messages to the main dialog. The poster
// hands a block over with the post; from then on the handler owns it and frees
// it on every path. A post that fails (the window is gone) leaves the block
// with the poster, which postBlock frees at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Messages.h"

namespace castora3 {

// WM_MEDIA_OPEN_STREAM: a file that a phone serves to the player.
struct StreamFileInfo {
    wchar_t fileName[256] = {};  // zero-terminated, cut to 255 characters
    std::int64_t fileSize = 0;
};

// WM_BRUSH_COMMAND command 5: eraser points in screen pixels.
struct BrushPointList {
    struct Point {
        int x = 0;
        int y = 0;
    };
    int width = 0;
    std::vector<Point> points;
};

// Heap wide texts (paths, URLs) travel as std::wstring; seek positions as
// std::int64_t.
template <typename T>
std::uintptr_t toParam(std::unique_ptr<T> block)
{
    return reinterpret_cast<std::uintptr_t>(block.release());
}

template <typename T>
std::unique_ptr<T> takeParam(std::uintptr_t param)
{
    return std::unique_ptr<T>(reinterpret_cast<T*>(param));
}

// Posts msg with the block as wParam (asWParam) or lParam; frees the block
// when the post fails. The other parameter is given.
template <typename T>
bool postBlock(plat::WindowId window, unsigned msg, std::unique_ptr<T> block, bool asWParam,
               std::uintptr_t other = 0)
{
    const std::uintptr_t p = toParam(std::move(block));
    const bool posted = asWParam
        ? plat::postMessage(window, msg, p, static_cast<std::intptr_t>(other))
        : plat::postMessage(window, msg, other, static_cast<std::intptr_t>(p));
    if (!posted)
        takeParam<T>(p).reset();
    return posted;
}

}  // namespace castora3
