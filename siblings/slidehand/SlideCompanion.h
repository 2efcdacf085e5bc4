// The PowerPoint companion stand-in: answers the program's loopback datagram
// protocol ("open", "f5", "goto", "get-image") and reports "notify-quit" when
// the slide show it started has ended. Only datagrams from the program's
// bridge port are obeyed, since "get-image" writes files.
#pragma once

#include "SlideRenderer.h"

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace siblings {

class SlideCompanion {
public:
    // listenPort 0: any free port (tests; see port()).
    SlideCompanion(std::unique_ptr<SlideRenderer> renderer, std::uint16_t listenPort = 16161,
                   std::uint16_t bridgePort = 16162);
    ~SlideCompanion();
    SlideCompanion(const SlideCompanion&) = delete;
    SlideCompanion& operator=(const SlideCompanion&) = delete;

    bool bind();                              // false (and a log line) when the port is taken
    void run(const std::atomic<bool>& stop);  // serves until stop is set
    std::uint16_t port() const { return port_; }

private:
    void handle(const std::string& text);
    void onOpen(const Json::Value& command);
    void onShow(const Json::Value& command);
    void onGoto(const Json::Value& command);
    void onGetImage(const Json::Value& command);
    void reply(const Json::Value& object);

    std::unique_ptr<SlideRenderer> renderer_;
    std::uint16_t listenPort_;
    std::uint16_t bridgePort_;
    std::uint16_t port_ = 0;
    int socket_ = -1;
    std::string currentFile_;  // the presentation of the last "open"
};

}  // namespace siblings
