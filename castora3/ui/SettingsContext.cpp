// SettingsContext: the settings pages' view of the program (see SettingsContext.h).
#include "ui/SettingsContext.h"

#include "net/ProductInfo.h"
#include "net/SystemCursor.h"
#include "platform/Process.h"
#include "platform/System.h"
#include "ui/UserPrompts.h"

namespace castora3 {

std::string SettingsContext::productInfo(const std::string& key) const
{
    // Example: programDir "/opt/app" reads "/opt/app/lm.pd".
    return readProductInfoFrom(programDir + "/lm.pd", key);
}

std::string SettingsContext::productTitle() const
{
    // Read from the file at each call, not cached.
    return normaliseProductName(productInfo("product"));
}

SettingsContext SettingsContext::standard()
{
    SettingsContext context;
    context.programDir = plat::programDir();
    context.prompts = &UserPrompts::standard();
    // Each service is a function, so a test's context can replace any of them.
    context.localAddresses = [] { return plat::getLocalIpAddresses(); };
    context.setSystemCursor = [](int theme) { castora3::setSystemCursor(theme); };
    context.open = [](const std::string& target) { return plat::openWithDesktop(target); };
    return context;
}

}  // namespace castora3
