// CameraFrameConverter: turns a camera's frames, in whatever pixel format the
// device delivers (packed YUYV, planar YUV from a JPEG decoder, BGR), into the
// 32-bit BGRA pictures the camera window uploads, with FFmpeg's scaler and
// its fast bilinear filter. The scaler is made once and kept while the
// frames keep their format and size.
#pragma once

#include <cstdint>

#include "media/CaptureKit.h"

struct SwsContext;

namespace castora3 {

class CameraFrameConverter {
public:
    CameraFrameConverter() = default;
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    // Writes picture, scaled to width x height, into bgra (rows of width * 4
    // bytes). False when no scaler can be made for the picture.
    bool convert(const CameraPicture& picture, std::uint8_t* bgra, int width, int height);

private:
    SwsContext* scaler_ = nullptr;
};

}  // namespace castora3
