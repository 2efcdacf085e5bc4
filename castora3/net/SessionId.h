// The identity of one phone connection. Socket descriptors are reused by the
// system as soon as they close, so sessions carry an id of their own that is
// never reused within a run: a late reply addressed to a phone that has gone
// can never reach the phone that took its place.
#pragma once

#include <cstdint>

using SessionId = std::int64_t;

// Addresses every open session in a send.
constexpr SessionId kAllSessions = -1;
// No session (for fields such as the live-video source).
constexpr SessionId kNoSession = -1;
