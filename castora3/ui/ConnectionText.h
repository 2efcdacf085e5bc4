// The text a phone reads from the connection QR code: where to reach the peer
// server. Both windows that show the code build it here, so they always agree.
#pragma once

#include <cstdint>
#include <string>

namespace castora3 {

constexpr int kPeerPort = 37373;

// {"action":"connect","data":"tcp://<address>:37373"} followed by one line feed,
// keys in sorted order, no spaces. The address is in network byte order.
std::string connectionText(std::uint32_t boundAddressNetworkOrder);

}  // namespace castora3
