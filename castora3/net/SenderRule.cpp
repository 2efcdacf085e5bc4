// The sender rule in one table: which classes an identified phone that does
// not control the PC may still send.
#include "net/SenderRule.h"

#include "net/MessageCatalogue.h"

namespace castora3 {
namespace {

struct OpenClass {
    std::string_view className;
    bool onlyLiveSource;
};

constexpr OpenClass kOpenToViewers[] = {
    {msg::MsgLive, false},
    {msg::MsgLiveOpen, false},
    {msg::MsgLiveData, true},
    {msg::MsgLiveClose, true},
};

}  // namespace

SenderVerdict checkSender(std::string_view className, Sender sender, bool isLiveSource) {
    if (sender == Sender::Unidentified) return SenderVerdict::NotIdentified;
    if (sender == Sender::Controlling) return SenderVerdict::Allowed;
    for (const OpenClass& c : kOpenToViewers)
        if (c.className == className) return (!c.onlyLiveSource || isLiveSource) ? SenderVerdict::Allowed : SenderVerdict::NotControlling;
    return SenderVerdict::NotControlling;
}

}  // namespace castora3
