// Reading one integer of a program's settings profile straight from disk, as
// a second start of the program does to find the running one's main window.
#include "bedrock/Bedrock.h"

#include "platform/Profile.h"

namespace bedrock {

int getCurrentUserRegInt(const std::string& keyPath, const std::string& value)
{
    return plat::readProfileInt(keyPath, value);
}

}  // namespace bedrock
