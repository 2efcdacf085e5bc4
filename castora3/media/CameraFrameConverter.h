// CameraFrameConverter: turns a camera's frames, in whatever pixel format the
// device delivers (packed YUYV, planar YUV from a JPEG decoder, BGR), into the
// 32-bit BGRA pictures the camera window uploads, with FFmpeg's scaler and
// its fast bilinear filter. The scaler works in horizontal slices on a few
// threads of its own, and is made once and kept while the frames keep their
// format and size.
#pragma once

#include <cstdint>
#include <tuple>

#include "media/CaptureKit.h"

struct AVFrame;
struct SwsContext;

namespace castora3 {

class CameraFrameConverter {
public:
    // threads: the scaler's slice threads; 0 picks a few from the machine's cores.
    explicit CameraFrameConverter(int threads = 0);
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // Writes picture, scaled to width x height, into bgra (rows of width * 4
    // bytes). False when no scaler can be made for the picture.
    bool convert(const CameraPicture& picture, std::uint8_t* bgra, int width, int height);

private:
    // Source size and format, destination size.
    using Shape = std::tuple<int, int, int, int, int>;
    bool prepare(const Shape& shape);

    const int threads_;
    SwsContext* scaler_ = nullptr;
    Shape shape_{};
    AVFrame* source_ = nullptr;
    AVFrame* target_ = nullptr;
};

}  // namespace castora3
