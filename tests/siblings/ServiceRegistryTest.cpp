// The service registry that stands in for the service manager: a recorded
// process is ended only while it is still that very process, and service
// names cannot reach outside the registry's folder.
#include "ServiceRegistry.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ServiceRegistryFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/service-registry.XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(ServiceRegistryFolder, StopEndsOnlyTheRecordedProcess)
{
    plat::ProcessOptions options;
    options.program = "/bin/sleep";
    options.args = {"30"};
    auto child = plat::Process::start(options);
    ASSERT_TRUE(child);
    const siblings::ProcessIdentity identity = siblings::identifyOwnProcess(child->pid());
    ASSERT_TRUE(identity.valid());

    siblings::ServiceRegistry registry(dir_);
    ASSERT_TRUE(registry.install("svc", "\"/opt/castora/ftpd/filedockd\""));
    // The same pid with another start time is a reused pid: left alone.
    ASSERT_TRUE(registry.setRunning("svc", {identity.pid, identity.startTicks + 1}));
    EXPECT_FALSE(registry.isRunning("svc"));
    EXPECT_TRUE(registry.stop("svc"));
    EXPECT_TRUE(child->running());

    ASSERT_TRUE(registry.setRunning("svc", identity));
    EXPECT_TRUE(registry.isRunning("svc"));
    EXPECT_TRUE(registry.remove("svc"));
    EXPECT_TRUE(child->wait(5000));
    siblings::ServiceRecord record;
    EXPECT_FALSE(registry.query("svc", record));
}

TEST_F(ServiceRegistryFolder, NamesStayInsideTheFolder)
{
    const std::pair<std::string, bool> cases[] = {
        {"filedockd", true}, {"my-service_2", true}, {"", false}, {"../escape", false},
        {"a/b", false},      {"dot.name", false},    {std::string(65, 'x'), false},
    };
    siblings::ServiceRegistry registry(dir_);
    for (const auto& [name, valid] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(siblings::ServiceRegistry::validName(name), valid);
        EXPECT_EQ(registry.install(name, "\"/x\""), valid);
    }
    EXPECT_FALSE(fs::exists(fs::path(dir_).parent_path() / "escape.service"));
}

}  // namespace
