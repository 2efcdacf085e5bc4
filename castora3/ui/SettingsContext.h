// SettingsContext: what the settings window and its pages take from the rest
// of the program besides the settings profile and the main dialog's links: the
// program folder (product file, pictures, Warden), the prompts to the user,
// the PC's addresses, the cursor themes and the desktop's "open". The program
// uses the standard context; tests give their own folder and answers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace castora3 {

class UserPrompts;

struct SettingsContext {
    std::string programDir;
    UserPrompts* prompts = nullptr;
    std::function<std::vector<std::uint32_t>()> localAddresses;  // network order, the system's order
    std::function<void(int theme)> setSystemCursor;
    std::function<bool(const std::string& target)> open;  // a file, folder or web address

    // A key of section "info" of "<programDir>/lm.pd", "" when missing.
    std::string productInfo(const std::string& key) const;
    // "product" as every page and caption shows it.
    std::string productTitle() const;

    // The running program's folder and services.
    static SettingsContext standard();
};

}  // namespace castora3
