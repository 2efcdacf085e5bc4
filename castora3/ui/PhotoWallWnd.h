// PhotoWallWnd: the photo wall. Full screen on black it shows one photo at a
// time out of the list of photo links the phone sends; the phone steps
// through the list with its page keys and closes the wall with its close key
// (Esc on the PC). The photos are downloaded into the cache folder by pool
// workers a few around the current one and appear as soon as they arrive.
// The wall sends no state to the phones.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"
#include "ui/PhotoWallList.h"
#include "ui/ToolWindows.h"

namespace castora3 {

class PhotoWallWnd : public plat::MessageWindow, public PhotoWallView {
    Q_OBJECT
public:
    explicit PhotoWallWnd(PhotoWallList::Environment environment = PhotoWallList::programEnvironment());
    // Cancels the downloads in progress; queued ones find nothing.
    ~PhotoWallWnd() override;

    // PhotoWallView; every operation is safe from any thread.
    void setPhotos(const std::vector<std::string>& urls, int index) override;
    void step(bool forward) override;
    void show(bool on) override;
    bool isVisible() override { return shown_.load(); }

    PhotoWallList& list() { return *list_; }

protected:
    std::intptr_t onMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applyVisibility();

    const std::shared_ptr<PhotoWallList> list_;
    // What the callers asked for; the window follows on its own thread.
    std::atomic<bool> shown_{false};
    bool cursorHidden_ = false;  // user-interface thread only
};

}  // namespace castora3
