// Recording stand-ins for the main dialog and the windows that take keys.
#pragma once

#include "net/InputTargets.h"

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

// One recorded call to RecordingDialog::post, compared field by field so a test can match a whole
// expected list at once.
struct Post {
    unsigned msg;
    std::uintptr_t w;
    std::intptr_t l;
    bool operator==(const Post&) const = default;
};

// Arguments of one sendRemotePointer call, kept in call order so a test can check the pen's whole
// stroke.
struct PointerSend {
    int x, y;
    bool up, down;
    bool operator==(const PointerSend&) const = default;
};

// Returns whatever flags the test set, appends every pen and pointer call in order, and post
// always reports success, so the code under test never sees a failed post.
class RecordingDialog : public castora3::DialogLink {
public:
    castora3::UiFlags flags;
    std::vector<Post> posts;
    std::vector<PointerSend> pointers;
    std::vector<bool> penDowns;

    castora3::UiFlags uiFlags() override { return flags; }
    void setPenDown(bool down) override { penDowns.push_back(down); }
    void sendRemotePointer(int x, int y, bool up, bool down) override { pointers.push_back({x, y, up, down}); }
    bool post(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        posts.push_back({msg, w, l});
        return true;
    }
};

// Answers the two shown-state queries from the public fields and logs each action as a string;
// std::to_string of a bool gives "0" or "1", so nextPage(false) records "nextPage 0".
class RecordingWindows : public castora3::InputWindows {
public:
    bool painterOpen = false;
    bool simplePhotoShown = false;
    std::vector<std::string> calls;

    bool isPainterOpened() override { return painterOpen; }
    void nextPage(bool forward) override { calls.push_back("nextPage " + std::to_string(forward)); }
    void imageZoom(bool in) override { calls.push_back("imageZoom " + std::to_string(in)); }
    void photoWallStep(bool forward) override { calls.push_back("photoWallStep " + std::to_string(forward)); }
    void photoWallShow(bool show) override { calls.push_back("photoWallShow " + std::to_string(show)); }
    // Only the sign of step is kept: any positive step records "+0.1", zero or negative records
    // "-0.1".
    void zoomGlass(double step) override { calls.push_back(step > 0 ? "zoomGlass +0.1" : "zoomGlass -0.1"); }
    bool isSimplePhotoShown() override { return simplePhotoShown; }
    void simplePhotoZoomStep(bool in) override { calls.push_back("simplePhotoZoom " + std::to_string(in)); }
};
