// What the message routes call directly on a phone's receiving thread: the
// main dialog's photo wall and media player, the whiteboard, and the player of
// the phone's audio. Each target makes its own operations safe for that
// thread. Until a target is attached these faces do nothing and report the
// whiteboard closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace castora3 {

class RouteWindows {
public:
    virtual ~RouteWindows() = default;
    // urls are UTF-8, in the phone's order.
    virtual void showPhotoWall(const std::vector<std::string>& urls, int index) {}
    // The player's answer to a seek in a file the phone serves.
    virtual void signalSeekDone() {}
    // The next pieces of a phone-served file (empty: its end), and the
    // frames of a phone's live video; the data is valid during the call only.
    virtual void pushStreamData(const std::uint8_t* data, std::size_t length) {}
    virtual void pushLiveFrame(const std::uint8_t* data, std::size_t length) {}
    // A phone asked for its live video: its frames are kept from now on,
    // while the user-interface thread has yet to open the player.
    virtual void announceLive() {}
    // Whiteboard operations that are safe from any thread.
    virtual void setBoardText(const std::wstring& text) {}
    virtual bool isPainterOpened() { return false; }
    virtual void setRotateAngle(float degrees) {}
};

// The dispatcher's player of the phone's AAC audio.
class PhoneAudioSink {
public:
    virtual ~PhoneAudioSink() = default;
    // config: the decoder configuration the phone sent (possibly none).
    virtual void start(std::size_t configLength, int channels, int sampleRate, const std::uint8_t* config) {}
    virtual void push(const std::uint8_t* frame, std::size_t length) {}
    virtual void stop() {}
};

}  // namespace castora3
