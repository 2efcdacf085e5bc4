// DialogInputWindows: the window operations the dispatcher calls straight from
// a phone's receiving thread (board pages and zoom, photo wall steps, the
// magnifier's and the single-photo view's zoom), routed to the whiteboard
// binding and to the running main dialog. Before the dialog exists and after
// it has gone they do nothing and report nothing open.
#pragma once

#include "net/InputTargets.h"

namespace castora3 {

class DialogInputWindows final : public InputWindows {
public:
    // The process's one instance, for ActHandler::attachWindows.
    static DialogInputWindows& instance();

    bool isPainterOpened() override;
    void nextPage(bool forward) override;
    void imageZoom(bool zoomIn) override;
    void photoWallStep(bool forward) override;
    void photoWallShow(bool show) override;
    void zoomGlass(double step) override;
    bool isSimplePhotoShown() override;
    void simplePhotoZoomStep(bool zoomIn) override;
};

}  // namespace castora3
