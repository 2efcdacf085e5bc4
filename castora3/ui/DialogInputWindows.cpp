// DialogInputWindows: direct window operations for the dispatcher (see DialogInputWindows.h).
#include "DialogInputWindows.h"

#include "ui/Castora3Dlg.h"
#include "ui/PainterApi.h"

namespace castora3 {

// A function-local static, made on the first call and shared by every caller.
DialogInputWindows& DialogInputWindows::instance()
{
    static DialogInputWindows windows;
    return windows;
}

bool DialogInputWindows::isPainterOpened()
{
    // Board queries and page or zoom steps go straight to the whiteboard binding and do not need a
    // running dialog.
    return PainterApi::instance().isPainterOpened();
}

void DialogInputWindows::nextPage(bool forward)
{
    PainterApi::instance().nextPage(forward);
}

void DialogInputWindows::imageZoom(bool zoomIn)
{
    PainterApi::instance().imageZoom(zoomIn);
}

void DialogInputWindows::photoWallStep(bool forward)
{
    // withHub's result is ignored, so with no dialog running the step is simply dropped.
    CCastora3Dlg::withHub([forward](MessageHub& hub) { hub.stepPhotoWall(forward); });
}

void DialogInputWindows::photoWallShow(bool show)
{
    // The dispatcher only ever hides the wall this way; showing comes with a list.
    if (!show)
        CCastora3Dlg::withHub([](MessageHub& hub) { hub.hidePhotoWall(); });
}

void DialogInputWindows::zoomGlass(double step)
{
    // The step is narrowed to float for the hub.
    CCastora3Dlg::withHub([step](MessageHub& hub) { hub.zoomGlass(static_cast<float>(step)); });
}

bool DialogInputWindows::isSimplePhotoShown()
{
    // Stays false when no dialog runs, so a missing dialog reads as "not shown".
    bool shown = false;
    CCastora3Dlg::withHub([&shown](MessageHub& hub) { shown = hub.isSimplePhotoShown(); });
    return shown;
}

void DialogInputWindows::simplePhotoZoomStep(bool zoomIn)
{
    CCastora3Dlg::withHub([zoomIn](MessageHub& hub) { hub.zoomSimplePhoto(zoomIn); });
}

}  // namespace castora3
