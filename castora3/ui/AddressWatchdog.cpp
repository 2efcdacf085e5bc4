// AddressWatchdog: restarts the program when its address disappears (see AddressWatchdog.h).
#include "AddressWatchdog.h"

#include <algorithm>
#include <cstring>

#include "bedrock/Bedrock.h"
#include "platform/System.h"

namespace castora3 {

AddressWatchdog::AddressWatchdog(Hooks hooks) : hooks_(std::move(hooks)) {}

std::optional<std::vector<std::uint32_t>> AddressWatchdog::systemAddresses()
{
    int error = 0;
    auto list = plat::listLocalIpAddresses(&error);
    if (!list)
        bedrock::logout("cannot list the PC's addresses: %s", std::strerror(error));
    return list;
}

bool AddressWatchdog::addressGone()
{
    const auto list = hooks_.localAddresses ? hooks_.localAddresses() : std::nullopt;
    const std::uint32_t bound = hooks_.boundAddress ? hooks_.boundAddress() : 0;
    // A listing that failed says nothing about the address: restarting would
    // drop every phone for nothing (it fails when descriptors run short).
    if (!list) {
        bedrock::logout("cannot list the PC's addresses: %s kept, checked again later",
                        bedrock::ip2string(bound).c_str());
        return false;
    }
    if (std::find(list->begin(), list->end(), bound) != list->end())
        return false;
    bedrock::logout("bound address %s is gone, restarting", bedrock::ip2string(bound).c_str());
    if (!hooks_.startWardenRun || !hooks_.startWardenRun())
        bedrock::logout("cannot start Warden -run; the program ends without restarting");
    return true;
}

}  // namespace castora3
