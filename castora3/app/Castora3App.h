// CCastora3App: the application object. It takes the single-instance lock,
// sets up settings, log, language and the services in a fixed order, runs the
// hidden main dialog until it ends, then tears everything down in order.
#pragma once

#include "app/StartupHooks.h"
#include "bedrock/Bedrock.h"
#include "net/ThreadPool.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace plat {
class DisplayLossWatch;
class SingleInstance;
}

namespace castora3 {

class CCastora3Dlg;
class SignalBridge;

class CCastora3App {
public:
    explicit CCastora3App(StartupHooks hooks = makeStartupHooks());
    ~CCastora3App();
    CCastora3App(const CCastora3App&) = delete;
    CCastora3App& operator=(const CCastora3App&) = delete;

    // Start-up, the main dialog, shutdown. Returns the process exit code: 0
    // after a normal end and for a second instance, 1 when start-up failed.
    int initInstance();

    bedrock::Logger* logger() const { return logger_.get(); }

private:
    bool takeSingleInstance();
    void readProductAndLanguage();
    bool startServices();
    void prepareDocDir();
    int runMainDialog();
    void shutdown();  // once, whoever asks first
    void shutdownSteps();
    void drainThreadPool();
    void freeLog();
    // exit() called by a library while the program runs (the toolkit does
    // so when the display goes away): the ordered shutdown runs here, on the
    // user-interface thread, before anything the threads use is destroyed.
    static void endAfterLibraryExit();
    // The toolkit is about to call exit() itself because its connection to
    // the display broke: the same shutdown runs before it, while every exit
    // handler and static destructor is still to run, and the process ends.
    static void endBeforeToolkitExit();
    // On the user-interface thread, once the shutdown is claimed.
    [[noreturn]] void endNowInOrder();

    StartupHooks hooks_;
    std::unique_ptr<plat::SingleInstance> instance_;  // held until the very end
    // SIGTERM and SIGINT from start-up on: they end the dialog once it runs.
    std::unique_ptr<SignalBridge> signalBridge_;
    // The display's loss ends the dialog like a signal, never the process.
    std::unique_ptr<plat::DisplayLossWatch> displayWatch_;
    std::thread::id uiThread_;
    std::atomic<bool> shutdownStarted_{false};
    CCastora3Dlg* dialog_ = nullptr;  // while it runs
    bool quitRequested_ = false;
    std::unique_ptr<bedrock::Logger> logger_;
    std::unique_ptr<ThreadPool> threadpool_;
    bool ffmpegNetworkUp_ = false;
};

}  // namespace castora3
