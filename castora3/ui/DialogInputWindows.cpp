// DialogInputWindows: direct window operations for the dispatcher (see DialogInputWindows.h).
#include "DialogInputWindows.h"

#include "ui/Castora3Dlg.h"
#include "ui/PainterApi.h"

namespace castora3 {

DialogInputWindows& DialogInputWindows::instance()
{
    static DialogInputWindows windows;
    return windows;
}

bool DialogInputWindows::isPainterOpened()
{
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
    if (CCastora3Dlg* dlg = CCastora3Dlg::instance())
        dlg->hub().stepPhotoWall(forward);
}

void DialogInputWindows::photoWallShow(bool show)
{
    // The dispatcher only ever hides the wall this way; showing comes with a list.
    if (CCastora3Dlg* dlg = CCastora3Dlg::instance(); dlg && !show)
        dlg->hub().hidePhotoWall();
}

void DialogInputWindows::zoomGlass(double step)
{
    if (CCastora3Dlg* dlg = CCastora3Dlg::instance())
        dlg->hub().zoomGlass(static_cast<float>(step));
}

bool DialogInputWindows::isSimplePhotoShown()
{
    CCastora3Dlg* dlg = CCastora3Dlg::instance();
    return dlg && dlg->hub().isSimplePhotoShown();
}

void DialogInputWindows::simplePhotoZoomStep(bool zoomIn)
{
    if (CCastora3Dlg* dlg = CCastora3Dlg::instance())
        dlg->hub().zoomSimplePhoto(zoomIn);
}

}  // namespace castora3
