// The welcome screen on a real display: a phone can read its QR code, the
// buttons sit where the layout puts them, and the red disconnect text is the
// only place that disconnects.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QMouseEvent>
#include <QScreen>

#include "UiApp.h"
#include "ui/CQRStatic.h"
#include "ui/ConnectionText.h"
#include "ui/WelcomeWnd.h"

namespace {
using namespace castora3;
namespace fs = std::filesystem;

// Builds a WelcomeWnd in a fresh temporary program directory, where data/index.html exists only
// when help is asked for. The context's callbacks count disconnects and settings requests, and the
// title, scale, name and bound address are fixed.
struct WelcomeRig {
    fs::path dir;
    int disconnects = 0;
    int settingsRequests = 0;
    std::unique_ptr<WelcomeWnd> wnd;

    explicit WelcomeRig(bool withHelp)
    {
        uiApp();
        // The process id keeps concurrent test processes apart, and remove_all first clears
        // anything an earlier run left behind.
        dir = fs::temp_directory_path() / ("welcome-test-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "data");
        if (withHelp)
            std::ofstream(dir / "data" / "index.html") << "<html></html>";
        WelcomeWnd::Context c;
        c.productTitle = [] { return std::string("Castora3"); };
        c.dpiScale = [] { return 1.0f; };
        c.srvName = [] { return std::wstring(L"room-12"); };
        c.boundAddress = [] { return std::uint32_t(inet_addr("127.0.0.2")); };
        c.disconnectAll = [this] { ++disconnects; };
        c.showSettings = [this] { ++settingsRequests; };
        c.programDir = dir.string();
        wnd = std::make_unique<WelcomeWnd>(std::move(c));
    }
    ~WelcomeRig()
    {
        // The window is destroyed before its program directory is removed.
        wnd.reset();
        fs::remove_all(dir);
    }

    // Sends a left press and then a release at a window-local point; the release holds no buttons,
    // as after a real click.
    void click(QPointF at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, wnd->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(wnd.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, wnd->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(wnd.get(), &release);
    }
};

// Runs zbarimg on the saved image and returns what it printed; --raw prints only the decoded data.
// A failed popen gives an empty string, which the caller treats as not decoded yet.
std::string runZbar(const std::string& image)
{
    const std::string command = "zbarimg -q --raw '" + image + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

TEST(WelcomeWndTest, ScreenshotOfTheQrCodeDecodesToTheConnectionText)
{
    WelcomeRig rig(false);
    rig.wnd->show(true);
    settle();
    ASSERT_TRUE(rig.wnd->isVisible());
    // At the top-left corner, the window lies inside the grab of the whole primary screen.
    EXPECT_EQ(rig.wnd->geometry().topLeft(), QPoint(0, 0));

    // The window manager-less display maps and paints in its own time: look
    // again a bounded number of times before judging.
    const std::string expected = connectionText(inet_addr("127.0.0.2")) + "\n";  // zbarimg adds a line feed
    const std::string shot = (rig.dir / "screen.png").string();
    std::string decoded;
    // Each try settles, grabs the whole screen, saves it and decodes it, stopping at the first
    // match or after ten tries.
    for (int attempt = 0; attempt < 10 && decoded != expected; ++attempt) {
        settle();
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(screen.save(QString::fromStdString(shot)));
        decoded = runZbar(shot);
    }
    EXPECT_EQ(decoded, expected);
}

TEST(WelcomeWndTest, ButtonsFollowTheHelpPage)
{
    struct Case {
        bool withHelp;
        bool helpShown;
        int menuX;
    };
    // With a help page the menu button sits at x 440 - 94; without one it sits 28 further right.
    // The close button and the QR control keep the same geometry either way.
    for (const Case c : {Case{true, true, 440 - 94}, Case{false, false, 440 - 66}}) {
        WelcomeRig rig(c.withHelp);
        EXPECT_EQ(rig.wnd->helpShown(), c.helpShown);
        const auto buttons = rig.wnd->findChildren<QAbstractButton*>();
        ASSERT_EQ(buttons.size(), 3);
        // Created in the order menu, help, close.
        EXPECT_EQ(buttons[0]->geometry(), QRect(c.menuX, 24, 16, 16));
        EXPECT_EQ(buttons[2]->geometry(), QRect(440 - 36, 24, 16, 16));
        // The help button exists in both cases; only its visibility follows the page.
        EXPECT_EQ(buttons[1]->isVisibleTo(rig.wnd.get()), c.helpShown);
        EXPECT_EQ(rig.wnd->qrControl()->geometry(), QRect(104, 107, 234, 234));
    }
}

TEST(WelcomeWndTest, OnlyTheDisconnectTextOfAConnectedPhoneDisconnects)
{
    WelcomeRig rig(false);
    rig.wnd->show(true);
    rig.wnd->setPeer(inet_addr("192.168.1.7"));
    // The area is where the text was last drawn: wait for the first paint.
    for (int i = 0; i < 50 && rig.wnd->disconnectArea().isEmpty(); ++i)
        settle();
    const QRectF area = rig.wnd->disconnectArea();
    ASSERT_FALSE(area.isEmpty());
    // To the right of the centred status line.
    EXPECT_GT(area.left(), 220);
    EXPECT_GE(area.top(), 557 - 54);

    rig.click(area.center());
    // One click at the area's centre disconnects once.
    EXPECT_EQ(rig.disconnects, 1);
    rig.click(QPointF(area.left() - 30, area.center().y()));  // the status text itself
    rig.click(QPointF(area.right(), area.center().y()));      // right edge is outside
    EXPECT_EQ(rig.disconnects, 1);

    // With no peer the window repaints without the text, and a click where the area used to be no
    // longer disconnects.
    rig.wnd->setPeer(0);
    rig.wnd->repaint();
    rig.click(area.center());
    EXPECT_EQ(rig.disconnects, 1);
}

TEST(WelcomeWndTest, CloseButtonHidesAndMenuButtonAsksForSettings)
{
    WelcomeRig rig(true);
    rig.wnd->show(true);
    settle();
    const auto buttons = rig.wnd->findChildren<QAbstractButton*>();
    // Buttons come back in creation order: the menu button asks for settings once, and the close
    // button hides the window.
    buttons[0]->click();
    EXPECT_EQ(rig.settingsRequests, 1);
    buttons[2]->click();
    EXPECT_FALSE(rig.wnd->isVisible());
}

}  // namespace

namespace {
using namespace castora3;

// Sends a mouse event at a global point, mapped to the window's local coordinates. A move carries
// no changing button, a press or release carries the left one, and held gives the buttons still
// down.
void mouse(QWidget* target, QEvent::Type type, QPoint globalAt, Qt::MouseButtons held)
{
    const QPointF local = target->mapFromGlobal(QPointF(globalAt));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, QPointF(globalAt), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

TEST(WelcomeWndTest, TheTitleBandDragsTheWindow)
{
    WelcomeRig rig(false);
    rig.wnd->show(true);
    settle();
    const QPoint start = rig.wnd->pos();
    // y 30 lies in the title band, and y 80 lies below it. A press, move and release there shifts
    // the window by exactly the move's offset.
    const QPoint grab = rig.wnd->mapToGlobal(QPoint(200, 30));
    mouse(rig.wnd.get(), QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(rig.wnd.get(), QEvent::MouseMove, grab + QPoint(50, 40), Qt::LeftButton);
    mouse(rig.wnd.get(), QEvent::MouseButtonRelease, grab + QPoint(50, 40), Qt::NoButton);
    settle();
    // A window manager moves it itself; without one the window follows the drag.
    EXPECT_EQ(rig.wnd->pos(), start + QPoint(50, 40));

    // Below the band nothing moves.
    const QPoint below = rig.wnd->mapToGlobal(QPoint(200, 80));
    mouse(rig.wnd.get(), QEvent::MouseButtonPress, below, Qt::LeftButton);
    mouse(rig.wnd.get(), QEvent::MouseMove, below + QPoint(30, 30), Qt::LeftButton);
    mouse(rig.wnd.get(), QEvent::MouseButtonRelease, below + QPoint(30, 30), Qt::NoButton);
    // The drag below the band leaves the window where the first drag put it.
    EXPECT_EQ(rig.wnd->pos(), start + QPoint(50, 40));
}

}  // namespace
