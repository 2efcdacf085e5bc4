// AudioDeviceInfo: one capture device as the recorder sees it in the list.
#pragma once

#include <string>

struct AudioDeviceInfo {
    // The kinds of device. Nothing is listed as kInputGraph here: every
    // capture source of the sound server is a kCaptureDevice.
    static constexpr int kCaptureDevice = 0;
    static constexpr int kInputGraph = 1;
    static constexpr int kLoopback = 2;

    std::wstring name;  // what a user reads; "Loopback" for the pseudo-device
    std::string guid;   // the sound server's name of the source (capture devices only)
    int type = kCaptureDevice;
};
