// Timer ids of the pane widgets; see WidgetHost.h.
#include "WidgetHost.h"

#include <atomic>

namespace inkboard {

unsigned newWidgetTimerId() {
    // Well above the small fixed ids windows use for their own timers.
    static std::atomic<unsigned> next{0x10000};
    return next.fetch_add(1);
}

}  // namespace inkboard
