// A capture kit of made-up cameras for the camera window's tests: named
// devices that open or refuse, a frame size, and frames of one colour in a
// chosen pixel format, delivered a given number of times and then no more.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "media/CaptureKit.h"

// A camera with opens false fails its setup. A width or height of 0 makes the kit report no frame
// size, though frames are still built at 16×16. The format is passed on unchecked, which is how a
// test gets a frame in a format the window cannot convert.
struct FakeCamera {
    std::string name;
    bool opens = true;
    int width = 320;
    int height = 240;
    int format = AV_PIX_FMT_BGR24;
};

// Every method takes lock_, so the window's capture thread and the test thread can use the kit at
// once. Only one device is open at a time: a setup opens it and refills its frame count, and each
// getPixels uses up one frame.
class FakeCaptureKit : public castora3::CaptureKit {
public:
    explicit FakeCaptureKit(std::vector<FakeCamera> cameras, int framesPerSetup = 3)
        : cameras_(std::move(cameras)), framesPerSetup_(framesPerSetup)
    {
    }

    // The colour of every frame, as blue, green, red bytes.
    void setColour(std::uint8_t b, std::uint8_t g, std::uint8_t r)
    {
        std::lock_guard<std::mutex> guard(lock_);
        bgr_ = {b, g, r};
    }

    int listDevices() override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(cameras_.size());
    }
    std::string deviceName(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return valid(index) ? cameras_[index].name : std::string();
    }
    // Records the index and the requested size even when the setup fails, so tests can see
    // attempts on cameras that do not open.
    bool setupDevice(int index, int width, int height) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        setups_.push_back(index);
        asked_ = {width, height};
        if (!valid(index) || !cameras_[index].opens)
            return false;
        open_ = index;
        framesLeft_ = framesPerSetup_;
        return true;
    }
    // Only the open device reports a size. Any other index, or a camera built with 0, gives 0.
    int deviceWidth(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return index == open_ ? cameras_[index].width : 0;
    }
    int deviceHeight(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return index == open_ ? cameras_[index].height : 0;
    }
    bool isFrameNew(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return index == open_ && framesLeft_ > 0;
    }
    // Refills the one shared buffer, so the picture's data pointer stays good only until the next
    // call. For 320×240 the buffer is 320 × 240 × 3 = 230400 bytes with a line size of 960.
    bool getPixels(int index, castora3::CameraPicture& picture) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index != open_ || framesLeft_ <= 0)
            return false;
        --framesLeft_;
        ++delivered_;
        const FakeCamera& camera = cameras_[index];
        const int w = camera.width > 0 ? camera.width : 16;
        const int h = camera.height > 0 ? camera.height : 16;
        pixels_.resize(static_cast<std::size_t>(w) * h * 3);
        for (std::size_t i = 0; i < pixels_.size(); i += 3) {
            pixels_[i] = bgr_[0];
            pixels_[i + 1] = bgr_[1];
            pixels_[i + 2] = bgr_[2];
        }
        picture = {};
        picture.width = w;
        picture.height = h;
        picture.format = camera.format;
        picture.data[0] = pixels_.data();
        picture.linesize[0] = w * 3;
        return true;
    }
    // Records every stop, including one for a device that is not open, and closes the device only
    // if it is the open one.
    void stopDevice(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        stops_.push_back(index);
        if (index == open_)
            open_ = -1;
    }

    // The accessors return copies taken under the lock, so the test can read them while capture
    // goes on.
    std::vector<int> setups() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return setups_;
    }
    std::vector<int> stops() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return stops_;
    }
    int delivered() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return delivered_;
    }
    std::pair<int, int> asked() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }

private:
    bool valid(int index) const { return index >= 0 && index < static_cast<int>(cameras_.size()); }

    // Mutable so that the const accessors can lock it.
    mutable std::mutex lock_;
    std::vector<FakeCamera> cameras_;
    const int framesPerSetup_;
    std::array<std::uint8_t, 3> bgr_{0, 0, 0};
    std::vector<std::uint8_t> pixels_;
    // -1 while no device is open.
    int open_ = -1;
    int framesLeft_ = 0;
    int delivered_ = 0;
    std::vector<int> setups_;
    std::vector<int> stops_;
    // The width and height passed to the latest setupDevice.
    std::pair<int, int> asked_;
};
