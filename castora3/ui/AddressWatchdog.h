// AddressWatchdog: every ten seconds the main dialog asks whether the address
// the peer server listens on still belongs to this PC. When it has gone the
// program cannot be reached any more, so Warden is asked to start it again and
// the dialog ends.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace castora3 {

class AddressWatchdog {
public:
    struct Hooks {
        // Network order; nullopt when the addresses could not be listed.
        std::function<std::optional<std::vector<std::uint32_t>>()> localAddresses;
        std::function<std::uint32_t()> boundAddress;                 // network order
        // Starts "<program folder>/Warden -run" hidden in the program folder;
        // false when it could not be started.
        std::function<bool()> startWardenRun;
    };

    explicit AddressWatchdog(Hooks hooks);
    // The PC's addresses as the system lists them (a failure is logged).
    static std::optional<std::vector<std::uint32_t>> systemAddresses();
    // True when the bound address has gone: Warden has been asked to restart
    // the program (a failed start is logged) and the caller must end.
    bool addressGone();

private:
    Hooks hooks_;
};

}  // namespace castora3
