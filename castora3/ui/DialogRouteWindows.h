// DialogRouteWindows: the targets the message routes call straight from a
// phone's receiving thread (the photo wall, the media player's pushes and
// seek answer, the whiteboard's text and rotation), routed to the running
// main dialog and the whiteboard binding. Before the dialog exists and after
// it has gone they do nothing and report the board closed.
#pragma once

#include "net/RouteTargets.h"

namespace castora3 {

class DialogRouteWindows final : public RouteWindows {
public:
    // The process's one instance, for MessageRoutes::attachWindows.
    static DialogRouteWindows& instance();

    void showPhotoWall(const std::vector<std::string>& urls, int index) override;
    void signalSeekDone() override;
    void pushStreamData(const std::uint8_t* data, std::size_t length) override;
    void pushLiveFrame(const std::uint8_t* data, std::size_t length) override;
    void announceLive() override;
    void setBoardText(const std::wstring& text) override;
    bool isPainterOpened() override;
    void setRotateAngle(float degrees) override;
};

}  // namespace castora3
