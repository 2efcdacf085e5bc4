// Maps the Windows virtual-key codes that phones send to X keysyms.
#pragma once

#include <cstdint>

namespace plat::x11 {

// The keysym of a virtual key, or 0 (NoSymbol) for a key we do not know.
unsigned long keysymForVirtualKey(std::uint16_t vk);

}  // namespace plat::x11
