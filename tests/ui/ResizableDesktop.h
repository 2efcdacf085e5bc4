// A desktop whose mode changes, as a projector changes it: an Xorg server of
// the test process's own with the dummy driver (resizable-xorg.conf beside
// this file: 1920x1080 and 1280x720), which xrandr switches between the two
// modes and gives or takes a primary output. Xvfb cannot change its mode.
// Started before the process's one QApplication; every X connection of the
// process goes to it. It ends with the process, after all of them are
// closed, and its scratch folder (configuration folder, log) goes before.
#pragma once

#include <QApplication>
#include <QSize>

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace resizetest {

inline const QSize kLarge{1920, 1080};
inline const QSize kSmall{1280, 720};

class ResizableDisplay {
public:
    explicit ResizableDisplay(int scale)
    {
        char pattern[] = "/tmp/castora-xorg.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("no scratch folder for Xorg");
        scratch_ = pattern;
        // An empty folder counts as none, and Xorg would read the machine's
        // own xorg.conf.d instead: one empty file keeps them out.
        std::filesystem::create_directory(scratch_ / "conf.d");
        std::ofstream(scratch_ / "conf.d" / "none.conf").close();
        const std::string number = startServer();
        if (number.empty()) {
            std::ifstream log(scratch_ / "xorg.log");
            std::cerr << std::string(std::istreambuf_iterator<char>(log), {});
            std::filesystem::remove_all(scratch_);
            throw std::runtime_error("Xorg with the dummy driver did not start");
        }
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        if (scale == 1)
            ::unsetenv("QT_SCALE_FACTOR");
        else
            ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
        ::unsetenv("QT_SCREEN_SCALE_FACTORS");
    }
    ~ResizableDisplay() { std::filesystem::remove_all(scratch_); }
    ResizableDisplay(const ResizableDisplay&) = delete;
    ResizableDisplay& operator=(const ResizableDisplay&) = delete;

private:
    // The display number, once the server accepts clients; empty when it
    // ended instead.
    std::string startServer()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return {};
        const std::string config = std::string(CASTORA_SOURCE_DIR) + "/tests/ui/resizable-xorg.conf";
        const std::string configDir = (scratch_ / "conf.d").string();
        const std::string log = (scratch_ / "xorg.log").string();
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent)
                ::_exit(0);  // the test process is already gone
            ::close(ready[0]);
            // Its log holds everything it says; shown when it fails to start.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            ::dup2(quiet, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            // -sharevts -novtswitch: the server neither takes nor switches
            // the console it finds.
            ::execlp("Xorg", "Xorg", "-displayfd", fd.c_str(), "-config", config.c_str(), "-configdir",
                     configDir.c_str(), "-logfile", log.c_str(), "-nolisten", "tcp", "-noreset", "-novtswitch",
                     "-sharevts", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char c = 0;
        while (pid > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        return number;
    }

    std::filesystem::path scratch_;
};

// Runs xrandr on the test's display; true when it did what it was asked.
inline bool xrandr(std::initializer_list<const char*> args)
{
    std::vector<char*> argv{const_cast<char*>("xrandr")};
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xrandr", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool setMode(QSize size)
{
    const std::string mode = std::to_string(size.width()) + "x" + std::to_string(size.height());
    return xrandr({"--output", "DUMMY0", "--mode", mode.c_str()});
}

// Without a primary output the desktop is a plain Xorg's, or a light
// desktop's that never names one.
inline bool setPrimary(bool primary)
{
    return primary ? xrandr({"--output", "DUMMY0", "--primary"}) : xrandr({"--noprimary"});
}

// Never destroyed: at exit Qt's own globals may already be gone. The
// display is made first, so it outlives everything that uses it.
inline QApplication& resizableApp(int scale)
{
    static ResizableDisplay display(scale);
    static int argc = 1;
    static char name[] = "ui_mode_change_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace resizetest
