// The faces of the tool windows the main dialog drives: the media player, the
// overlays, the photo views, the camera window and the welcome screen. Each
// window derives from its face; until a window exists the dialog holds the
// face itself, whose operations do nothing and report nothing shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ui/HeapBlocks.h"

namespace castora3 {

class MediaPlayerView {
public:
    virtual ~MediaPlayerView() = default;
    virtual void stop() {}
    virtual bool openFile(const std::wstring& pathOrUrl) { return false; }
    virtual bool openLive(int width, int height, int pixelFormat, int codecIndex) { return false; }
    virtual bool openStream(const StreamFileInfo& info) { return false; }
    virtual std::int64_t duration() { return 0; }  // microseconds
    virtual std::int64_t position() { return 0; }  // microseconds
    virtual void seek(std::int64_t microseconds) {}
    virtual void setPaused(bool paused) {}
    virtual bool isPlaying() { return false; }
    virtual void signalSeekDone() {}
    // The phone's served file and live video, from its receiving thread.
    virtual void pushStreamData(const std::uint8_t* data, std::size_t length) {}
    virtual void pushLiveFrame(const std::uint8_t* data, std::size_t length) {}
    virtual void announceLive() {}
};

class BrushView {
public:
    virtual ~BrushView() = default;
    virtual void show(bool on) {}
    virtual bool isVisible() { return false; }
    virtual void setColor(std::intptr_t color) {}
    virtual void clear() {}
    virtual void remotePen(int x, int y, bool down, bool up) {}
    virtual void erase(const std::vector<BrushPointList::Point>& points, int width) {}
    virtual void present() {}
    virtual void setPenWidth(int width) {}
};

class SpotlightView {
public:
    virtual ~SpotlightView() = default;
    virtual void show(bool on) {}
    virtual bool isVisible() { return false; }
    virtual void toggleZoom() {}
    virtual void nextShape() {}
    virtual void resize(bool bigger) {}
    virtual void moveBy(int dx, int dy) {}
};

class SimplePhotoView {
public:
    virtual ~SimplePhotoView() = default;
    virtual void openImage(const std::wstring& path) {}
    virtual bool isVisible() { return false; }
    virtual void hide() {}
    virtual void showBoard() {}
    virtual void hideBoard() {}
    virtual void zoomStep(bool zoomIn) {}  // any thread
};

class WelcomeView {
public:
    virtual ~WelcomeView() = default;
    virtual void show(bool on) {}
    virtual void bringToFront() {}
    virtual void setPeer(std::uint32_t addressNetworkOrder) {}
};

class CameraView {
public:
    virtual ~CameraView() = default;
    virtual void nextCamera() {}
    virtual void stopCapture() {}
    virtual bool isVisible() { return false; }
    virtual void hide() {}
};

class MagnifierView {
public:
    virtual ~MagnifierView() = default;
    virtual void show(bool on) {}
    virtual bool isVisible() { return false; }
    virtual void zoomBy(float delta) {}
};

class PhotoWallView {
public:
    virtual ~PhotoWallView() = default;
    virtual void setPhotos(const std::vector<std::string>& urls, int index) {}  // any thread
    virtual void step(bool forward) {}                                          // any thread
    virtual void show(bool on) {}  // any thread
    virtual bool isVisible() { return false; }
};

}  // namespace castora3
