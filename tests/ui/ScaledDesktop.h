// A scaled desktop of the test process's own: an Xvfb screen of 1920x1080
// that Qt scales twice (QT_SCALE_FACTOR=2), as a high-resolution laptop's
// session does. Started before the process's one QApplication; every X
// connection of the process (Qt's, the injector's, the screen grabs) goes to
// it, and it ends with the process, after all of them are closed.
#pragma once

#include <QApplication>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace scaledtest {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kScale = 2;

class ScaledDisplay {
public:
    ScaledDisplay()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("no pipe for Xvfb");
        const std::string geometry = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(0);  // the test process is already gone
            ::close(ready[0]);
            const std::string fd = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", geometry.c_str(), "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        // Xvfb writes its display number once it accepts clients.
        std::string number;
        char c = 0;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (pid_ < 0 || number.empty())
            throw std::runtime_error("Xvfb did not start");
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("QT_SCALE_FACTOR", std::to_string(kScale).c_str(), 1);
        ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    }
    ScaledDisplay(const ScaledDisplay&) = delete;
    ScaledDisplay& operator=(const ScaledDisplay&) = delete;

private:
    pid_t pid_ = -1;
};

inline QApplication& scaledApp()
{
    static ScaledDisplay display;
    static int argc = 1;
    static char name[] = "ui_scaled_desktop_tests";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

}  // namespace scaledtest
