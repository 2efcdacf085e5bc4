// CVideoStatic: the picture of the full-screen media player. Decoding threads
// hand it each scaled picture (32-bit, bytes B, G, R, A); it keeps only the
// newest and draws it with SDL, fitted and centred, on the user-interface
// thread. It is a native child window that mouse input passes through, so
// the player window itself receives the input it reports to the phones.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/MessageWindow.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace plat {
class SdlSubsystem;
}

class CVideoStatic : public plat::MessageWindow {
    Q_OBJECT
public:
    explicit CVideoStatic(QWidget* parent);
    ~CVideoStatic() override;

    // Any thread: keeps a copy of the picture (width x height x 4 bytes, rows
    // top to bottom) and asks for a draw.
    void setFrame(int width, int height, const std::uint8_t* pixels, int length);
    // User-interface thread: drops the picture; the control draws black.
    void clear();

    // Pictures handed over since construction.
    std::uint64_t framesSet() const { return framesSet_.load(); }

    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ensureRenderer();
    void draw();
    void destroySdl();

    // lock_ guards the picture; SDL's objects belong to the user-interface
    // thread alone and are made, used and freed there.
    std::mutex lock_;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> frame_;
    std::atomic<std::uint64_t> framesSet_{0};
    std::atomic<bool> drawPending_{false};

    std::unique_ptr<plat::SdlSubsystem> video_;
    bool sdlUnavailable_ = false;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};
