// AddressWatchdog: restarts the program when its address disappears (see AddressWatchdog.h).
#include "AddressWatchdog.h"

#include <algorithm>

#include "bedrock/Bedrock.h"

namespace castora3 {

AddressWatchdog::AddressWatchdog(Hooks hooks) : hooks_(std::move(hooks)) {}

bool AddressWatchdog::addressGone()
{
    const std::vector<std::uint32_t> list =
        hooks_.localAddresses ? hooks_.localAddresses() : std::vector<std::uint32_t>{};
    const std::uint32_t bound = hooks_.boundAddress ? hooks_.boundAddress() : 0;
    if (std::find(list.begin(), list.end(), bound) != list.end())
        return false;
    bedrock::logout("bound address %s is gone, restarting", bedrock::ip2string(bound).c_str());
    if (!hooks_.startWardenRun || !hooks_.startWardenRun())
        bedrock::logout("cannot start Warden -run; the program ends without restarting");
    return true;
}

}  // namespace castora3
