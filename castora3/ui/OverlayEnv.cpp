// OverlayEnv: the overlays' view of the program (see OverlayEnv.h).
#include "ui/OverlayEnv.h"

#include <cstring>
#include <string>

#include <QApplication>
#include <QWidget>

#include <json/value.h>

#include "bedrock/Bedrock.h"
#include "net/AppContext.h"
#include "net/Settings.h"
#include "platform/Messages.h"
#include "platform/ScreenSource.h"
#include "ui/DialogLinks.h"

namespace castora3 {

namespace {

// How long a still waits for other programs' windows beneath an overlay
// hidden just before (the pen overlay under the spotlight, the spotlight under
// the magnifier) to repaint what it covered; the display shows it stale until then.
constexpr int kStillSettleMs = 60;

}  // namespace

OverlayEnv OverlayEnv::standard()
{
    OverlayEnv env;
    env.screenSize = [] { return plat::primaryScreenPixels(); };
    env.report = [](const char* className, int state) {
        Json::Value inner(Json::objectValue);
        inner["state"] = state;
        if (dialogLinks().sendToAll)
            dialogLinks().sendToAll(className, inner);
    };
    env.nowMs = [] { return bedrock::gettime(); };
    env.brushSize = [] { return settings::readInt(settings::kBrushSize); };
    env.takeStill = [] {
        // Our own windows that an overlay hidden just before uncovered cannot
        // repaint while this thread waits: paint them now, every widget (a
        // window's repaint skips children that paint opaquely), and make sure
        // the display has the pictures before the grab reads it.
        for (QWidget* widget : QApplication::allWidgets())
            if (widget->isVisible())
                widget->repaint();
        plat::syncWindowSystem();
        // Then other programs' windows get time to repaint. Sends from
        // receiving threads (the phone's pen) are served meanwhile; posted
        // messages wait, so no other overlay command runs inside a show.
        const std::int64_t until = bedrock::gettime() + kStillSettleMs;
        plat::waitServingMessages([until] { return bedrock::gettime() >= until; }, 5);
        return grabScreenStill();
    };
    env.ui = &appContext().uiState;
    return env;
}

QImage grabScreenStill()
{
    std::string error;
    const auto source = plat::createScreenSource(&error);
    if (!source) {
        bedrock::logout("screen still not taken: %s", error.c_str());
        return {};
    }
    if (!source->capture() || source->width() <= 0 || source->height() <= 0) {
        bedrock::logout("screen still not taken: the display refused the grab");
        return {};
    }
    QImage still(source->width(), source->height(), QImage::Format_RGB32);
    if (still.isNull()) {
        bedrock::logout("screen still not taken: no memory for %dx%d", source->width(), source->height());
        return {};
    }
    // The fourth byte is whatever the display gives (an X server gives 0),
    // while painting copies RGB32 pixels as they are: make them opaque.
    for (int y = 0; y < source->height(); ++y) {
        const std::uint8_t* row = source->pixels() + static_cast<std::size_t>(y) * source->lineSize();
        auto* out = reinterpret_cast<QRgb*>(still.scanLine(y));
        for (int x = 0; x < source->width(); ++x) {
            QRgb pixel;
            std::memcpy(&pixel, row + static_cast<std::size_t>(x) * 4, 4);
            out[x] = pixel | 0xFF000000u;
        }
    }
    return still;
}

}  // namespace castora3
