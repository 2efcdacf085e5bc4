// Test helper: a running peer server on the namespace's one address with
// fixed facts for MsgServerInfo, a clock the test moves, and a record of
// every event the server reports.
#pragma once

#include "LogCapture.h"
#include "PhoneClient.h"
#include "net/MessageCatalogue.h"
#include "net/TcpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

struct RecordedEvent {
    SessionId session;
    NetEventType type;
    std::string className;
    Json::Value inner;
    std::string payload;
};

class ServerFixture : public ::testing::Test {
protected:
    static constexpr std::size_t kQueueCap = 256 * 1024;

    void SetUp() override
    {
        TcpServerOptions options;
        options.discoveryPort = 0;
        options.sessionQueueCap = kQueueCap;
        options.clock = [this] { return clock_.load(); };
        options.info.serverName = [] { return std::string("教室 PC"); };
        options.info.maxClients = [] { return 3; };
        options.info.screenSize = [](int& w, int& h) { w = 1280; h = 800; };
        options.info.ftpUser = [] { return std::string("ftpd"); };
        options.info.ftpPassword = [] { return std::string("brakimol"); };
        adjust(options);
        server_ = std::make_unique<TcpServer>(std::move(options));
        std::uint32_t address = 0;
        ASSERT_EQ(server_->start(address, 0, [this](auto... a) { return record(a...); }, this), 1);
        ASSERT_EQ(bedrock::ip2string(address), "127.0.0.2");
    }

    void TearDown() override { server_.reset(); }

    // Derived fixtures change the server's limits here.
    virtual void adjust(TcpServerOptions&) {}

    std::unique_ptr<PhoneClient> connectPhone()
    {
        auto phone = std::make_unique<PhoneClient>(server_->bindAddress(), server_->port());
        EXPECT_TRUE(phone->connected());
        EXPECT_EQ(phone->nextMessage().className, msg::MsgServerInfo);
        return phone;
    }

    static Json::Value clientInfo(const char* mac, std::optional<bool> admin,
                                  const char* ftpUrl = nullptr)
    {
        Json::Value v(Json::objectValue);
        if (mac) v["mac"] = mac;
        if (admin) v["admin"] = *admin;
        if (ftpUrl) v["ftpUrl"] = ftpUrl;
        return v;
    }

    // Identifies phone and returns its session id from the event.
    SessionId identify(PhoneClient& phone, const char* mac, std::optional<bool> admin)
    {
        const std::size_t before = events(NET_CLIENT_IDENTIFIED).size();
        phone.send(msg::MsgClientInfo, clientInfo(mac, admin));
        if (!waitForEvents(NET_CLIENT_IDENTIFIED, before + 1)) return 0;
        return events(NET_CLIENT_IDENTIFIED).back().session;
    }

    std::vector<RecordedEvent> events(NetEventType type) const
    {
        std::lock_guard<std::mutex> lock(eventsLock_);
        std::vector<RecordedEvent> out;
        for (const auto& e : events_)
            if (e.type == type) out.push_back(e);
        return out;
    }

    bool waitForEvents(NetEventType type, std::size_t n)
    {
        std::unique_lock<std::mutex> lock(eventsLock_);
        return eventsChanged_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::count_if(events_.begin(), events_.end(),
                                 [&](const auto& e) { return e.type == type; }) >=
                   static_cast<long>(n);
        });
    }

    template <typename F>
    static bool eventually(F condition)
    {
        for (int i = 0; i < 1000; ++i) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    LogCapture log_;
    std::atomic<std::int64_t> clock_{1000000};
    // Runs on the server's thread before an event is recorded; set it before
    // the first phone connects.
    std::function<void(SessionId, NetEventType)> beforeEvent_;
    std::unique_ptr<TcpServer> server_;

private:
    int record(SessionId session, const sockaddr_in* peer, const std::string& className,
               const Json::Value& inner, const void* payload, std::uint32_t len, NetEventType type,
               void* data)
    {
        EXPECT_EQ(data, this);
        EXPECT_EQ(peer == nullptr, type == NET_CLIENT_GONE);
        if (beforeEvent_) beforeEvent_(session, type);
        std::lock_guard<std::mutex> lock(eventsLock_);
        events_.push_back({session, type, className, inner,
                           std::string(static_cast<const char*>(payload), payload ? len : 0)});
        eventsChanged_.notify_all();
        return 0;
    }

    mutable std::mutex eventsLock_;
    std::condition_variable eventsChanged_;
    std::vector<RecordedEvent> events_;
};
