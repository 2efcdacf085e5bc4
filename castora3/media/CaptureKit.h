// CaptureKit: the PC's cameras as the camera window uses them. A kit lists
// the capture devices, sets one up at a size it asks for, says whether a new
// frame has arrived and hands that frame over as the device delivered it,
// and stops the device again. The real kit reads V4L2 devices through
// libavdevice; tests drive a fake one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace castora3 {

// A frame as a camera delivered it: planes of an FFmpeg pixel format.
struct CameraPicture {
    int width = 0;
    int height = 0;
    int format = -1;  // an AVPixelFormat
    const std::uint8_t* data[4] = {};
    int linesize[4] = {};
};

class CaptureKit {
public:
    // The kit keeps at most this many devices.
    static constexpr int kMaxDevices = 20;

    virtual ~CaptureKit() = default;
    // Enumerates the capture devices afresh; returns their number.
    virtual int listDevices() = 0;
    // The name of a listed device (UTF-8); "" beyond the list.
    virtual std::string deviceName(int index) = 0;
    // Opens the device asking for width x height; true on success. The size
    // actually obtained is then read with deviceWidth and deviceHeight.
    virtual bool setupDevice(int index, int width, int height) = 0;
    // The frame size of a set-up device; 0 for one that is not set up.
    virtual int deviceWidth(int index) = 0;
    virtual int deviceHeight(int index) = 0;
    // True when a frame has arrived since the last read. Never blocks.
    virtual bool isFrameNew(int index) = 0;
    // The latest frame; valid until the next call for this device. False
    // when there is none or it cannot be decoded.
    virtual bool getPixels(int index, CameraPicture& picture) = 0;
    // Closes the device; its slot is free for a later set-up.
    virtual void stopDevice(int index) = 0;
};

// The PC's V4L2 cameras: /dev/video* nodes that capture video, in the order
// of their numbers, named by their card.
std::unique_ptr<CaptureKit> createV4l2CaptureKit();

}  // namespace castora3
