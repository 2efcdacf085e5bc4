// CCastora3App: start-up and shutdown of the program, in their fixed order.
#include "app/Castora3App.h"

#include "app/AppLog.h"
#include "app/DesktopSession.h"
#include "app/SignalBridge.h"
#include "glossa/Glossa.h"
#include "net/AppContext.h"
#include "net/ProductInfo.h"
#include "net/Settings.h"
#include "platform/CrashHandler.h"
#include "platform/DisplayLoss.h"
#include "platform/Log.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/SingleInstance.h"
#include "platform/System.h"
#include "ui/Castora3Dlg.h"
#include "ui/WindowMessages.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace castora3 {

namespace {

// The application while it runs, for the ends a library forces.
std::atomic<CCastora3App*> runningApp{nullptr};

void runHook(const std::function<void()>& hook)
{
    if (hook) {
        hook();
    }
}

// Text that is no dotted IPv4 address gives the all-ones address, which is no local address.
std::uint32_t parseBindIp(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1 ? address.s_addr : 0xFFFFFFFFu;
}

}  // namespace

CCastora3App::CCastora3App(StartupHooks hooks) : hooks_(std::move(hooks)) {}

CCastora3App::~CCastora3App()
{
    runningApp = nullptr;
    displayWatch_.reset();
    freeLog();
    signalBridge_.reset();
    instance_.reset();
}

// A second start only signals the running program to show its settings and
// ends without a window and without a log line.
bool CCastora3App::takeSingleInstance()
{
    instance_ = std::make_unique<plat::SingleInstance>(settings::kInstanceMutexName);
    if (instance_->isFirst()) {
        return true;
    }
    instance_.reset();
    const std::string keyPath =
        std::string(settings::kCompany) + "/" + plat::programBaseName() + "/" + settings::SET;
    const int handle = bedrock::getCurrentUserRegInt(keyPath, settings::kMainWnd.key);
    if (handle != 0) {
        plat::postMessageToOtherProcess(static_cast<std::uint64_t>(handle), WM_SHOW_SETTINGS, 0, 0);
    }
    return false;
}

int CCastora3App::initInstance()
{
    if (!takeSingleInstance()) {
        return 0;
    }
    uiThread_ = std::this_thread::get_id();
    runningApp = this;
    signalBridge_ = std::make_unique<SignalBridge>([this](int signal) {
        if (signal == SignalBridge::kDisplayLost) {
            bedrock::logout("the display is lost: ending");
        } else {
            bedrock::logout("signal %d: ending", signal);
        }
        quitRequested_ = true;
        if (dialog_) {
            // Loops that run inside the dialog's (the settings window, the
            // board's file choosers and message boxes, its region capture)
            // close first, or the dialog's loop could not return.
            plat::closeModalWindows();
            dialog_->endDialog(0);
        }
    });
    displayWatch_ = std::make_unique<plat::DisplayLossWatch>(
        [] {
            SignalBridge::raise(SignalBridge::kDisplayLost);
            // The toolkit may call exit() on its own before the dialog ends: the
            // handler registered last runs first, before anything the threads use
            // is destroyed.
            std::atexit(&CCastora3App::endAfterLibraryExit);
        },
        &CCastora3App::endBeforeToolkitExit);
    // Relative paths (the log, language/, cursor files) are relative to the program folder.
    if (::chdir(bedrock::getAppDir().c_str()) != 0) {
        std::fprintf(stderr, "cannot enter the program folder\n");
    }
    plat::profile().setRoot(settings::kCompany);
    // Later attempts to replace the crash filter are refused, so the dump always happens.
    plat::installCrashHandler(plat::defaultCrashDumpPath());
    plat::lockCrashHandler();
    readProductAndLanguage();
    if (!startServices()) {
        // Whatever the failed start made is freed while the log can still
        // take its lines; the log goes last.
        runHook(hooks_.freePeerServer);
        runHook(hooks_.freeDispatcher);
        freeLog();
        return 1;
    }
    runMainDialog();  // how the dialog ended does not change the exit code
    shutdown();
    return 0;
}

void CCastora3App::readProductAndLanguage()
{
    AppContext& context = appContext();
    context.productTag = readProductInfo("tag");
    if (context.productTag.empty()) {
        context.productTag = settings::kDefaultProductTag;
    }
    logger_ = createLogger(settings::readInt(settings::kDbgOn), settings::readInt(settings::kDbgFile));
    bedrock::setProcessLogger(logger_.get());
    plat::setLogSink([](const std::string& line) { bedrock::logout("%s", line.c_str()); });
    logSessionLimits();

    glossa::loadLanguage("language/" + glossa::getLocalLangID() + ".xml");
    const int dpi = plat::displayDpiX();
    context.dpiScale = dpi > 0 ? 96.0f / static_cast<float>(dpi) : 1.0f;
    context.productTitle = normaliseProductName(readProductInfo("product"));
    context.setSrvName(bedrock::str2wstr(settings::readText(settings::kSrvName, plat::computerName())));
}

bool CCastora3App::startServices()
{
    std::uint32_t address = parseBindIp(settings::readText(settings::kBindIp));
    if (!hooks_.startPeerServer || !hooks_.startPeerServer(address)) {
        return false;
    }
    settings::writeText(settings::kBindIp, bedrock::ip2string(address));
    appContext().uiState.simplePhoto = settings::readInt(settings::kSimplePhoto) != 0;
    ffmpegNetworkUp_ = avformat_network_init() == 0;
    prepareDocDir();
    if (hooks_.startSiblings) {
        hooks_.startSiblings(getDocDir());
    }
    threadpool_ = std::make_unique<ThreadPool>(4);
    appContext().threadPool = threadpool_.get();
    runHook(hooks_.createBridge);
    runHook(hooks_.startLiveService);
    return true;
}

void CCastora3App::prepareDocDir()
{
    const std::string docDir = getDocDir();
    for (const char* sub : {"Record", "Snapshot", ".temp"}) {
        bedrock::mkdir(docDir + "/" + sub);
    }
    bedrock::rmdir(docDir + "/.temp/public");
}

int CCastora3App::runMainDialog()
{
    CCastora3Dlg dialog;
    appContext().mainWnd = dialog.windowId();
    dialog_ = &dialog;
    std::atexit(&CCastora3App::endAfterLibraryExit);
    // A signal that came while starting up ends the program before the dialog runs.
    const int result = quitRequested_ ? 0 : dialog.run();
    dialog_ = nullptr;
    appContext().mainWnd = 0;
    return result;
}

void CCastora3App::endAfterLibraryExit()
{
    CCastora3App* app = runningApp.load();
    if (!app) {
        return;  // the program's own end
    }
    const bool onUiThread = std::this_thread::get_id() == app->uiThread_;
    if (app->shutdownStarted_.exchange(true)) {
        // The shutdown under way ends the process itself; exit() must not
        // destroy what it still uses.
        if (!onUiThread) {
            std::this_thread::sleep_for(std::chrono::seconds(30));
        }
        std::_Exit(1);
    }
    if (!onUiThread) {
        // The shutdown belongs to the user-interface thread, which still runs:
        // the sibling programs at least are ended, and nothing is destroyed
        // under the running threads.
        bedrock::logout("a library ended the program from another thread: ending the sibling programs");
        runHook(app->hooks_.stopSiblings);
        runHook(app->hooks_.destroyBridge);
        runHook(app->hooks_.killWardenProcesses);
        std::_Exit(1);
    }
    bedrock::logout("a library ended the program%s: shutting down in order",
                    plat::displayLost() ? " (the display is lost)" : "");
    app->endNowInOrder();
}

void CCastora3App::endBeforeToolkitExit()
{
    CCastora3App* app = runningApp.load();
    if (!app || app->shutdownStarted_.exchange(true)) {
        return;  // the end under way goes on; exit() meets the handler above
    }
    bedrock::logout("the toolkit is ending the program (the display is lost): shutting down in order first");
    app->endNowInOrder();
}

void CCastora3App::endNowInOrder()
{
    dialog_ = nullptr;
    shutdownSteps();
    std::_Exit(1);
}

void CCastora3App::shutdown()
{
    if (!shutdownStarted_.exchange(true)) {
        shutdownSteps();
    }
}

void CCastora3App::shutdownSteps()
{
    bedrock::logout("Main Dialog End");
    // Nothing may queue pool work from here on, and the pool runs dry before
    // any component its tasks use (server, dispatcher, bridge) is freed.
    runHook(hooks_.stopSessions);
    drainThreadPool();

    runHook(hooks_.stopSiblings);
    bedrock::logout("filedock & nginx closed");
    runHook(hooks_.destroyBridge);
    runHook(hooks_.clearDispatcher);
    bedrock::logout("actHandler cleared");
    runHook(hooks_.killWardenProcesses);
    runHook(hooks_.destroyLiveService);
    bedrock::logout("LiveService destroyed");
    runHook(hooks_.destroyCaptureService);
    bedrock::logout("ScreenCaptureService destroyed");
    runHook(hooks_.freePeerServer);
    bedrock::logout("netSrv freed");
    runHook(hooks_.freeDispatcher);
    if (ffmpegNetworkUp_) {
        avformat_network_deinit();
        ffmpegNetworkUp_ = false;
    }
    runHook(hooks_.restoreCursors);
    threadpool_.reset();
    bedrock::logout("threadpool freed");
    freeLog();
}

void CCastora3App::drainThreadPool()
{
    ThreadPool* pool = threadpool_.get();
    if (!pool) {
        return;
    }
    appContext().threadPool = nullptr;
    pool->closeIntake();
    // Tasks may still send to windows of this thread: keep serving them while waiting.
    plat::waitServingMessages([pool] { return pool->isIdle(); });
}

void CCastora3App::freeLog()
{
    plat::setLogSink(nullptr);
    bedrock::setProcessLogger(nullptr);
    logger_.reset();
}

}  // namespace castora3
