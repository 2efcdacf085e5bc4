// The whiteboard's work folder, where it keeps what it writes for itself
// (documents being saved or opened, converted pages, captures, exports).
#pragma once

#include <string>

namespace inkboard {

// "<private temporary folder>/Vantorel/Painter", made with its parents on
// every call; empty (and a log line) when it cannot be made.
std::string getWorkDir();

}  // namespace inkboard
