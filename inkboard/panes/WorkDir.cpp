// The whiteboard's work folder (see WorkDir.h).
#include "WorkDir.h"

#include "bedrock/Bedrock.h"
#include "platform/System.h"

namespace inkboard {

std::string getWorkDir()
{
    // The user's private temporary folder: nobody else can plant files in it.
    const std::string temp = plat::privateTempDir();
    if (temp.empty()) {
        bedrock::logout("whiteboard: no private temporary folder for the work folder");
        return {};
    }
    const std::string dir = temp + "/Vantorel/Painter";
    if (!bedrock::mkdir(dir)) {
        bedrock::logout("whiteboard: cannot make %s", dir.c_str());
        return {};
    }
    return dir;
}

}  // namespace inkboard
