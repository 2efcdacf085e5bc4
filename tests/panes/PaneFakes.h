// A recording widget host, a recording board, a clock the test moves, and
// mouse input for panes.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <QMouseEvent>
#include <QWidget>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "model/Picture.h"
#include "panes/PaneBoard.h"
#include "panes/PaneWnd.h"
#include "panes/WidgetHost.h"

namespace panetest {

// One recorded postWidgetMessage call; the defaulted == lets a test compare whole vectors of posts
// in one EXPECT_EQ.
struct Post {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Post&) const = default;
};

// Performs nothing itself: each post is appended to `posts` in order, and timers live in a map
// from id to interval, so starting an id again overwrites its interval and `running` is true only
// between a start and a stop of that id.
class RecordingHost : public inkboard::WidgetHost {
public:
    void postWidgetMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override { posts.push_back({msg, w, l}); }
    void startWidgetTimer(unsigned id, int ms) override { timers[id] = ms; }
    void stopWidgetTimer(unsigned id) override { timers.erase(id); }
    bool running(unsigned id) const { return timers.count(id) != 0; }

    std::vector<Post> posts;
    std::map<unsigned, int> timers;
};

// Time moves only when the test assigns `now`. fn captures `this`, so the clock must outlive every
// pane given the function; the fixtures declare the clock before the pane, so it is built first
// and destroyed last.
struct FakeClock {
    std::int64_t now = 1000000;
    inkboard::PaneClock fn() {
        return [this] { return now; };
    }
};

// A board of `pages` pages showing page `current`, recording what the panes do.
// A picture of the library's lists as the panes see it: a QImage.
class ImagePicture : public inkboard::Picture {
public:
    // Width and height come straight from the QImage, and the fill makes every pixel opaque.
    ImagePicture(int w, int h) : image(w, h, QImage::Format_ARGB32) { image.fill(Qt::darkGreen); }
    int width() const override { return image.width(); }
    int height() const override { return image.height(); }
    QImage image;
};

// Queries return public fields the test sets beforehand; commands append a text line to `calls`
// and choices append to `pens` or `shapes`, so a test can compare the exact sequence a pane
// produced.
class RecordingBoard : public inkboard::PaneBoard {
public:
    // Ten stamps 10 to 19 pixels wide and six textures 8 to 13 pixels high, so no two pictures
    // share a size. The stores own them; `stamps` and `textures` hold the plain pointers handed to
    // panes, which stay valid because the unique_ptrs own the pictures, not the vectors' slots.
    RecordingBoard() {
        for (int i = 0; i < 10; ++i) stampStore.push_back(std::make_unique<ImagePicture>(10 + i, 10));
        for (int i = 0; i < 6; ++i) textureStore.push_back(std::make_unique<ImagePicture>(8, 8 + i));
        for (auto& s : stampStore) stamps.push_back(s.get());
        for (auto& t : textureStore) textures.push_back(t.get());
    }

    int currentPageIndex() const override { return current; }
    int pageCount() const override { return pages; }
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    void setToolMode(int mode) override { calls.push_back("mode " + std::to_string(mode)); }
    void clearPage() override { calls.push_back("clear"); }
    void undo() override { calls.push_back("undo"); }
    void redo() override { calls.push_back("redo"); }
    // The only command that changes board state: from 1 page on page 0 it gives 2 pages on page 1,
    // so enable rules that read the board afterwards see a new last page.
    void newPage() override {
        calls.push_back("new page");
        ++pages;
        ++current;
    }
    void previousPage() override { calls.push_back("previous"); }
    void nextPage() override { calls.push_back("next"); }
    // The pane kind is recorded as its integer, for example "toggle 0", with the point kept apart
    // in `toggledAt`.
    void togglePane(inkboard::PaneKind pane, QPoint at) override {
        calls.push_back("toggle " + std::to_string(static_cast<int>(pane)));
        toggledAt = at;
    }
    void hidePanes() override { calls.push_back("hide panes"); }
    void togglePageStrip() override { calls.push_back("page strip"); }
    void captureRegion() override { calls.push_back("capture"); }
    void setPen(const inkboard::PenChoice& pen) override { pens.push_back(pen); }
    void setShape(const inkboard::ShapeChoice& shape) override { shapes.push_back(shape); }
    std::vector<const inkboard::Picture*> stampImages() const override { return stamps; }
    std::vector<const inkboard::Picture*> textureImages() const override { return textures; }
    // Relies on every picture the board hands out being an ImagePicture; null gives null.
    const QImage* pictureImage(const inkboard::Picture* p) const override {
        return p ? &static_cast<const ImagePicture*>(p)->image : nullptr;
    }

    int pages = 1, current = 0;
    bool undoable = false, redoable = false;
    std::vector<std::string> calls;
    QPoint toggledAt;
    std::vector<inkboard::PenChoice> pens;
    std::vector<inkboard::ShapeChoice> shapes;
    std::vector<std::unique_ptr<ImagePicture>> stampStore, textureStore;
    std::vector<const inkboard::Picture*> stamps, textures;
};

// Three rounds, so events posted while earlier ones are handled also run; this does not wait for
// timers.
inline void runPosted() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Left is the button causing the event; the held buttons are left except on a release, where none
// remain. sendEvent delivers at once, before this returns.
inline void mouse(QWidget& w, QEvent::Type type, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), QPointF(w.mapToGlobal(at)), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Runs the event loop, waiting for timers and posts, until cond holds (or a
// minute has passed, which fails the test).
inline bool waitFor(const std::function<bool()>& cond) {
    // The 50 ms wake timer makes processEvents with WaitForMoreEvents return regularly, so the
    // condition and the one-minute limit are checked even when nothing else arrives.
    QElapsedTimer limit;
    limit.start();
    QTimer wake;  // so that the wait ends even when nothing else happens
    wake.start(50);
    while (!cond()) {
        if (limit.elapsed() > 60000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Press and release at one point, then the posted messages run.
inline void click(QWidget& w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, at);
    runPosted();
}

}  // namespace panetest
