// DialogRouteWindows: direct targets of the message routes (see DialogRouteWindows.h).
#include "DialogRouteWindows.h"

#include "ui/Castora3Dlg.h"
#include "ui/PainterApi.h"

namespace castora3 {

DialogRouteWindows& DialogRouteWindows::instance()
{
    static DialogRouteWindows windows;
    return windows;
}

void DialogRouteWindows::showPhotoWall(const std::vector<std::string>& urls, int index)
{
    // urls is captured by reference. op runs inside withHub before it returns, while the caller's
    // vector is still alive.
    CCastora3Dlg::withHub([&urls, index](MessageHub& hub) { hub.showPhotoWall(urls, index); });
}

void DialogRouteWindows::signalSeekDone()
{
    CCastora3Dlg::withHub([](MessageHub& hub) { hub.signalSeekDone(); });
}

void DialogRouteWindows::pushStreamData(const std::uint8_t* data, std::size_t length)
{
    // The pointer and length are passed on as given, and only while a dialog runs; without one the
    // data is dropped.
    CCastora3Dlg::withHub([data, length](MessageHub& hub) { hub.pushStreamData(data, length); });
}

void DialogRouteWindows::pushLiveFrame(const std::uint8_t* data, std::size_t length)
{
    CCastora3Dlg::withHub([data, length](MessageHub& hub) { hub.pushLiveFrame(data, length); });
}

void DialogRouteWindows::announceLive()
{
    CCastora3Dlg::withHub([](MessageHub& hub) { hub.announceLive(); });
}

// These board calls go to the whiteboard binding directly, not through withHub, so they work
// without a running dialog.
void DialogRouteWindows::setBoardText(const std::wstring& text)
{
    PainterApi::instance().setInputText(text);
}

bool DialogRouteWindows::isPainterOpened()
{
    return PainterApi::instance().isPainterOpened();
}

void DialogRouteWindows::setRotateAngle(float degrees)
{
    // The angle in degrees is passed on unchanged.
    PainterApi::instance().setRotateAngle(degrees);
}

}  // namespace castora3
