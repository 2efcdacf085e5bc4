// The address watchdog with the system's own listing: a listing that failed
// (the process out of descriptors, as with a thousand idle connections) says
// nothing about the address, so only a listing that succeeded without the
// bound address restarts the program.
#include "ui/AddressWatchdog.h"

#include "bedrock/Bedrock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

using castora3::AddressWatchdog;

namespace {

// Every descriptor the process may open is taken while it lives.
class DescriptorsExhausted {
public:
    DescriptorsExhausted()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit tight = saved_;
        tight.rlim_cur = highestDescriptor() + 8;
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    }
    ~DescriptorsExhausted()
    {
        for (int fd : taken_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    static int highestDescriptor()
    {
        int highest = 0;
        DIR* d = ::opendir("/proc/self/fd");
        while (dirent* e = ::readdir(d)) highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(d);
        return highest;
    }
    rlimit saved_{};
    std::vector<int> taken_;
};

struct Rig {
    std::uint32_t bound = ::inet_addr("127.0.0.2");  // the test namespace's one address
    int restarts = 0;
    std::vector<std::string> lines;
    bedrock::Logger logger;

    Rig()
    {
        logger.setCapture([this](const std::string& line) { lines.push_back(line); });
        bedrock::setProcessLogger(&logger);
    }
    ~Rig() { bedrock::setProcessLogger(nullptr); }

    AddressWatchdog watchdog(std::function<std::optional<std::vector<std::uint32_t>>()> listing)
    {
        AddressWatchdog::Hooks hooks;
        hooks.localAddresses = std::move(listing);
        hooks.boundAddress = [this] { return bound; };
        hooks.startWardenRun = [this] {
            ++restarts;
            return true;
        };
        return AddressWatchdog(hooks);
    }
};

TEST(AddressWatchdog, TheSystemListingFailingIsUnknownNotGone)
{
    Rig rig;
    AddressWatchdog watchdog = rig.watchdog(AddressWatchdog::systemAddresses);
    EXPECT_FALSE(watchdog.addressGone()) << "the address is listed";
    {
        DescriptorsExhausted exhausted;
        EXPECT_FALSE(watchdog.addressGone()) << "nothing could be listed";
    }
    EXPECT_EQ(rig.restarts, 0);
    EXPECT_TRUE(std::any_of(rig.lines.begin(), rig.lines.end(),
                            [](const std::string& l) { return l.find("cannot list") != std::string::npos; }));

    rig.bound = ::inet_addr("10.9.8.7");
    EXPECT_TRUE(watchdog.addressGone()) << "a listing without the address";
    EXPECT_EQ(rig.restarts, 1);
}

}  // namespace
