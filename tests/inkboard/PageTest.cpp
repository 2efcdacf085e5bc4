// Pages: the history against full copies, pictures (loading, grid, zoom),
// the fading pen's pulse on a fake clock, and the select and eraser presses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "ModelFakes.h"
#include "bedrock/Bedrock.h"
#include "model/BoardMessages.h"
#include "model/CanvasTools.h"
#include "model/CurveItem.h"
#include "model/FadeStep.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/StrokeBuilder.h"

using namespace inkboard;
using namespace inkboard::testing;
namespace fs = std::filesystem;

namespace {

// Unlike the centred helper in ItemTest, (x, y) here is the box's top-left corner.
std::unique_ptr<GraphicsItem> box(float x, float y, float w = 100, float h = 100)
{
    return std::make_unique<GraphicsItem>(RectF{x, y, w, h}, nullptr);
}

std::unique_ptr<GraphicsItem> transientBox()
{
    auto i = box(0, 0);
    i->setFlags(GraphicsItem::kTransient);
    return i;
}

// The history as full copies of the list, one per snapshot.
struct CopyingHistory {
    std::vector<GraphicsItem*> list;
    std::vector<std::vector<GraphicsItem*>> snapshots{{}};
    int index = 0;

    void snapshot()
    {
        snapshots.resize(static_cast<std::size_t>(index + 1));
        snapshots.push_back(list);
        ++index;
    }
    // A transient item joins the live list without a snapshot, so the next undo or redo replaces
    // the list and the item is gone.
    void add(GraphicsItem* i)
    {
        list.push_back(i);
        if (!i->isTransient()) snapshot();
    }
    void remove(int id)
    {
        auto it = std::find_if(list.begin(), list.end(), [id](GraphicsItem* i) { return i->id() == id; });
        // An unknown id changes nothing and takes no snapshot.
        if (it == list.end()) return;
        const bool transient = (*it)->isTransient();
        list.erase(it);
        if (!transient) snapshot();
    }
    void clear()
    {
        // Clearing an empty list takes no snapshot, so it adds no history step.
        if (list.empty()) return;
        list.clear();
        snapshot();
    }
    void undo()
    {
        if (index > 0) list = snapshots[static_cast<std::size_t>(--index)];
    }
    void redo()
    {
        if (index + 1 < static_cast<int>(snapshots.size())) list = snapshots[static_cast<std::size_t>(++index)];
    }
};

class TempDir {
public:
    // The process id in the name keeps concurrent test processes from sharing, and then deleting,
    // the same directory.
    TempDir() : path_(fs::temp_directory_path() / ("inkboard-page-" + std::to_string(::getpid())))
    {
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name, const std::string& content) const
    {
        const fs::path p = path_ / name;
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    fs::path path() const { return path_; }

private:
    fs::path path_;
};

std::unique_ptr<ImageItem> picture(const CanvasGeometry& canvas, const std::string& path)
{
    // EXPECT_TRUE records a failed load but does not stop the test, so the item is returned either
    // way. The memory-copy test shows that the last flag chooses between keeping the bytes and
    // keeping the path.
    auto image = std::make_unique<ImageItem>(RectF{}, &canvas);
    EXPECT_TRUE(image->load(bedrock::str2wstr(path), true, true)) << path;
    return image;
}

}  // namespace

TEST(PageHistory, UndoAndRedoGiveWhatFullCopiesWould)
{
    // A fixed seed makes every run repeat the same operation sequence, so a failing run and step
    // can be reproduced.
    std::mt19937 random(1234);
    for (int run = 0; run < 20; ++run) {
        Page page;
        CopyingHistory copies;
        for (int step = 0; step < 300; ++step) {
            // Of ten outcomes, 0–2 add, 3–4 remove, 5 clears, 6–7 undo and 8–9 redo. One added
            // item in five is transient.
            const int op = static_cast<int>(random() % 10);
            if (op <= 2) {
                auto item = random() % 5 == 0 ? transientBox() : box(0, 0);
                copies.add(item.get());
                page.addItem(std::move(item));
            } else if (op <= 4 && !copies.list.empty()) {
                const int id = copies.list[random() % copies.list.size()]->id();
                copies.remove(id);
                page.removeItem(id);
            } else if (op == 5) {
                copies.clear();
                page.clear();
            } else if (op <= 7) {
                copies.undo();
                page.undo();
            } else {
                copies.redo();
                page.redo();
            }
            // After every step the page's list must equal the copy, and canUndo and canRedo must
            // match the copy's index.
            ASSERT_EQ(page.items(), copies.list) << "run " << run << " step " << step;
            ASSERT_EQ(page.canUndo(), copies.index > 0);
            ASSERT_EQ(page.canRedo(), copies.index + 1 < static_cast<int>(copies.snapshots.size()));
        }
    }
}

TEST(PageHistory, EditCasesOfTheBoard)
{
    Page page;
    GraphicsItem* a = page.addItem(box(0, 0));
    GraphicsItem* b = page.addItem(box(200, 0));
    page.undo();
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{a}));
    GraphicsItem* c = page.addItem(box(400, 0));
    // Adding c after the undo cut the step that held b, so redo has nothing left to redo.
    page.redo();  // b's step is gone
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{a, c}));
    EXPECT_FALSE(page.canRedo());
    // b is out of the history but still counted among the owned items, so the pointer remains
    // valid.
    EXPECT_EQ(page.ownedCount(), 3u);
    (void)b;

    // Erase A, move C, undo: A is back and C stays where it was moved.
    page.removeItem(a->id());
    // Moving an item takes no snapshot, and the snapshots hold pointers, so undo restores which
    // items are present but not where they are.
    c->setCenter({999, 999});
    page.undo();
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{a, c}));
    EXPECT_FLOAT_EQ(c->center().x, 999);

    // Clearing can be undone; clearing an empty page changes nothing.
    page.clear();
    EXPECT_TRUE(page.items().empty());
    const int snapshots = page.snapshotCount();
    page.clear();
    EXPECT_EQ(page.snapshotCount(), snapshots);
    page.undo();
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{a, c}));
    // An id that matches no item is ignored.
    page.removeItem(-5);
    EXPECT_EQ(page.items().size(), 2u);
}

TEST(PageHistory, TransientItemsTakeNoSnapshotAndUndoDropsThem)
{
    Page page;
    page.addItem(box(0, 0));
    const int snapshots = page.snapshotCount();
    GraphicsItem* fading = page.addItem(transientBox());
    // Adding and removing a transient item each leave the snapshot count unchanged.
    EXPECT_EQ(page.snapshotCount(), snapshots);
    page.removeItem(fading->id());
    EXPECT_EQ(page.snapshotCount(), snapshots);
    page.addItem(transientBox());
    // Undo returns to the snapshot before the first box, dropping the transient item as well. Redo
    // brings back only the box.
    page.undo();
    EXPECT_TRUE(page.items().empty());
    page.redo();
    EXPECT_EQ(page.items().size(), 1u);
}

TEST(PagePictures, LoadingFitsTheCanvasAndNeverEnlarges)
{
    CodecScope codec;
    TempDir dir;
    FakeCanvas canvas(1920, 1080);
    struct Case {
        const char* content;
        float w, h;
    };
    // The expected sizes keep each picture's shape within 1920 wide and 1048 high. 4000 x 2000
    // becomes 1920 x 960. For 4000 x 3000, the factor 1048/3000 gives about 1397 x 1048. 200 x 100
    // is not enlarged. A 1 x 100000 picture reaches 1048 high while its width stays 1.
    const Case cases[] = {{"PIC 4000 2000", 1920, 960}, {"PIC 4000 3000", 1397, 1048}, {"PIC 200 100", 200, 100},
                          {"PIC 1 100000", 1, 1048}};
    for (const Case& c : cases) {
        auto image = picture(canvas, dir.file("p.png", c.content));
        EXPECT_FLOAT_EQ(image->width(), c.w) << c.content;
        EXPECT_FLOAT_EQ(image->height(), c.h) << c.content;
        // Each loaded picture must be centred horizontally at 0.
        EXPECT_FLOAT_EQ(image->center().x, 0);
    }
    ImageItem broken(RectF{}, &canvas);
    // Text the codec cannot parse makes load fail and leaves no picture. A path that does not
    // exist fails as well.
    EXPECT_FALSE(broken.load(bedrock::str2wstr(dir.file("x.png", "not a picture")), true, true));
    EXPECT_FALSE(broken.picture());
    EXPECT_FALSE(broken.load(L"/nonexistent/none.png", true, true));
}

TEST(PagePictures, AMemoryCopyIsNamedByTheBytesItHolds)
{
    CodecScope codec;
    TempDir dir;
    FakeCanvas canvas;
    const std::string bytes = "PIC 640 480 with some trailing bytes";
    const std::string path = dir.file("photo.jpg", bytes);
    ImageItem copied(RectF{}, &canvas);
    ASSERT_TRUE(copied.load(bedrock::str2wstr(path), true, true));
    // The hash covers every byte in the file, including the trailing bytes the fake codec never
    // reads.
    EXPECT_EQ(copied.md5(), bedrock::md5Hex(bytes.data(), bytes.size()));
    // The suffix is the file's extension without the dot.
    EXPECT_EQ(copied.suffix(), L"jpg");
    EXPECT_TRUE(copied.sourcePath().empty());
    EXPECT_EQ(copied.memoryCopy().size(), bytes.size());
    fs::remove(path);  // the item no longer needs its file
    EXPECT_TRUE(copied.picture());

    const std::string other = dir.file("other.png", bytes);
    ImageItem fromFile(RectF{}, &canvas);
    // With the last flag false the item keeps the path and no bytes. The same content still gives
    // the same hash.
    ASSERT_TRUE(fromFile.load(bedrock::str2wstr(other), true, false));
    EXPECT_EQ(fromFile.md5(), copied.md5());
    EXPECT_EQ(fromFile.sourcePath(), bedrock::str2wstr(other));
    EXPECT_TRUE(fromFile.memoryCopy().empty());
}

TEST(PagePictures, FilesOverTheLimitAreRefusedUnread)
{
    // decode is const, so the call counter must be mutable to count calls through it.
    struct CountingCodec : FakeCodec {
        mutable int calls = 0;
        std::unique_ptr<Picture> decode(const std::uint8_t* d, std::size_t n) const override
        {
            ++calls;
            return FakeCodec::decode(d, n);
        }
        std::unique_ptr<Picture> decodeFile(const std::string& p) const override
        {
            ++calls;
            return FakeCodec::decodeFile(p);
        }
    } codec;
    setPictureCodec(&codec);
    TempDir dir;
    const std::string path = dir.file("huge.png", "PIC 10 10");
    fs::resize_file(path, ImageItem::kMaxFileBytes + 1);  // sparse: no disk used
    FakeCanvas canvas;
    for (bool copy : {true, false}) {
        ImageItem image(RectF{}, &canvas);
        EXPECT_FALSE(image.load(bedrock::str2wstr(path), true, copy));
        EXPECT_TRUE(image.md5().empty());
    }
    // No decode call at all means the size limit is checked before anything is read, whichever
    // copy mode is used.
    EXPECT_EQ(codec.calls, 0);
    setPictureCodec(nullptr);
}

TEST(PagePictures, AFourthPictureMakesATwoByTwoGrid)
{
    CodecScope codec;
    TempDir dir;
    FakeCanvas canvas(1920, 1080);
    Page page;
    std::vector<ImageItem*> added;
    // Each of the four pictures is loaded from the same content and placed on the page as it is
    // added.
    for (int i = 0; i < 4; ++i) added.push_back(page.addImage(picture(canvas, dir.file("p.png", "PIC 400 200")), canvas));
    // Cells 912 x 460 from (-928, -508); a 400 x 200 picture fits at 912 x 456.
    struct Cell {
        float cx, cy;
    };
    // The columns are 912 wide with a 32 gap: -928 + 456 = -472, and 16 + 456 = 472. The rows are
    // 460 high with the picture centred: -508 + 230 = -278, and -16 + 230 = 214.
    const Cell cells[] = {{-472, -278}, {472, -278}, {-472, 214}, {472, 214}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(added[i]->width(), 912) << i;
        EXPECT_FLOAT_EQ(added[i]->height(), 456) << i;
        EXPECT_FLOAT_EQ(added[i]->center().x, cells[i].cx) << i;
        EXPECT_FLOAT_EQ(added[i]->center().y, cells[i].cy) << i;
        // Only the most recently added picture ends up selected.
        EXPECT_EQ(added[i]->isSelected(), i == 3) << i;
    }
    // One snapshot per added picture, plus one more, like the copying model's starting empty list.
    EXPECT_EQ(page.snapshotCount(), 5);
}

TEST(PagePictures, GridAndZoomKeepSidesWithinBounds)
{
    CodecScope codec;
    TempDir dir;
    // On a 100 x 100 canvas the grid cells are tiny, so every side must still be held at kMinSide
    // or above.
    FakeCanvas tiny(100, 100);
    Page page;
    for (int i = 0; i < 4; ++i) page.addImage(picture(tiny, dir.file("p.png", "PIC 400 200")), tiny);
    for (ImageItem* image : page.imageItems()) {
        EXPECT_GE(image->width(), ImageItem::kMinSide);
        EXPECT_GE(image->height(), ImageItem::kMinSide);
    }
    // zoomIn returns the id of the picture it scaled, here the last added and selected one. With
    // nothing selected, zoomOut returns -1.
    EXPECT_EQ(page.zoomIn(), page.imageItems().back()->id());
    page.deselectAll();
    EXPECT_EQ(page.zoomOut(), -1);

    FakeCanvas canvas;
    Page wide;
    ImageItem* zoomed = wide.addImage(picture(canvas, dir.file("q.png", "PIC 400 200")), canvas);
    const float shape = zoomed->width() / zoomed->height();
    ASSERT_NEAR(shape, 2.0f, 0.01f);
    // Held zoom keys stop at the limits with the picture's shape kept, and
    // zooming back from there finds the same shape.
    for (int i = 0; i < 300; ++i) wide.zoomIn();
    EXPECT_FLOAT_EQ(zoomed->width(), ImageItem::kMaxSide);
    EXPECT_NEAR(zoomed->width() / zoomed->height(), shape, 0.01f);
    for (int i = 0; i < 600; ++i) wide.zoomOut();
    EXPECT_FLOAT_EQ(zoomed->height(), ImageItem::kMinSide);
    EXPECT_NEAR(zoomed->width() / zoomed->height(), shape, 0.01f);
    for (int i = 0; i < 20; ++i) wide.zoomIn();
    EXPECT_NEAR(zoomed->width() / zoomed->height(), shape, 0.01f);
}

TEST(PagePictures, ZoomScalesTheFirstSelectedPicture)
{
    CodecScope codec;
    TempDir dir;
    FakeCanvas canvas;
    Page page;
    ImageItem* image = page.addImage(picture(canvas, dir.file("p.png", "PIC 400 200")), canvas);
    const float w = image->width();
    page.zoomIn();
    // Zoom in multiplies by 1.1 and zoom out by 0.9, so in then out leaves 0.99 of the width
    // rather than the original.
    EXPECT_FLOAT_EQ(image->width(), w * 1.1f);
    page.zoomOut();
    EXPECT_FLOAT_EQ(image->width(), w * 1.1f * 0.9f);
}

TEST(FadingPen, PulsesAndGoesOnlyAfterThreeSecondsAtAlphaZero)
{
    // The tick lengths range from 7 to 110 ms. The pulse and the final removal must work whatever
    // the rate.
    for (int tickMs : {20, 7, 45, 110}) {
        Page page;
        auto s = buildStroke({{0, 0}, {50, 50}}, {0, 0}, kPenFading, 0xFF0000FF, 6, nullptr, nullptr);
        CurveItem* curve = static_cast<CurveItem*>(page.addItem(std::move(s)));
        // The fade starts at 1000 ms on the fake clock; now advances by one tick per loop.
        FadeState state{1000, 0};
        std::int64_t now = state.start;
        int ticksAfterLife = 0;
        int lastAlpha = 255;
        for (;;) {
            now += tickMs;
            // fadeTick returning false ends the loop. The last alpha read before that must already
            // be 0.
            if (!fadeTick(state, now, &page)) break;
            lastAlpha = static_cast<int>(curve->colour() >> 24);
            if (now - state.start > kFadeLifeMs) ++ticksAfterLife;
            // The cap of 40 ticks stops a fade that never ends from looping forever. The expected
            // bound after the life time is 36.
            ASSERT_LT(ticksAfterLife, 40) << "tick " << tickMs;
        }
        EXPECT_GT(now - state.start, kFadeLifeMs) << tickMs;
        EXPECT_EQ(lastAlpha, 0) << tickMs;
        EXPECT_LE(ticksAfterLife, 36) << tickMs;
    }
    EXPECT_EQ(fadeAlpha(0), 255);
    EXPECT_EQ(fadeAlpha(180), 0);
    // The halfway input gives 127, half of 255 rounded down.
    EXPECT_EQ(fadeAlpha(90), 127);
}

TEST(FadingPen, PageFindsOnlyAnAliveFadingStroke)
{
    Page page;
    auto plain = buildStroke({{0, 0}, {50, 50}}, {0, 0}, kPenPlain, 0, 6, nullptr, nullptr);
    page.addItem(std::move(plain));
    EXPECT_EQ(page.fadingCurve(), nullptr);
    auto fading = buildStroke({{0, 0}, {50, 50}}, {0, 0}, kPenFading, 0, 6, nullptr, nullptr);
    CurveItem* f = static_cast<CurveItem*>(page.addItem(std::move(fading)));
    EXPECT_EQ(page.fadingCurve(), f);
    // setFadingAlpha writes into the top byte of the stroke's colour, leaving the other bytes
    // alone.
    page.setFadingAlpha(40);
    EXPECT_EQ(f->colour() >> 24, 40u);
    // A dead fading stroke is no longer found.
    f->setAlive(false);
    EXPECT_EQ(page.fadingCurve(), nullptr);
}

TEST(CanvasTools, SelectPressesFindTheDragAndTheTopmost)
{
    Page page;
    GraphicsItem* lower = page.addItem(box(0, 0));
    GraphicsItem* upper = page.addItem(box(50, 50));
    // A free press takes the topmost item that accepts it.
    selectPress(page, {75, 75});
    EXPECT_TRUE(upper->isSelected());
    EXPECT_FALSE(lower->isSelected());
    // A selected item under another keeps the drag where its bounds take the press.
    page.deselectAll();
    lower->setSelected(true);
    selectPress(page, {75, 75});
    EXPECT_TRUE(lower->isSelected());
    EXPECT_FALSE(upper->isSelected());
    selectMove(page, {85, 75}, MK_LBUTTON);
    // The drag of 10 moves the lower box's centre from 50 to 60, while the upper box stays at 100.
    EXPECT_FLOAT_EQ(lower->center().x, 60);
    EXPECT_FLOAT_EQ(upper->center().x, 100);
    // A press on empty canvas deselects.
    selectPress(page, {500, 500});
    EXPECT_EQ(firstSelected(page), nullptr);
}

TEST(CanvasTools, EraserTakesTheLowestItemHit)
{
    Page page;
    GraphicsItem* lower = page.addItem(box(0, 0));
    GraphicsItem* upper = page.addItem(box(50, 50));
    // The eraser takes the lowest hit item, the opposite of a select press. It returns the erased
    // id, or -1 when nothing is under the point.
    EXPECT_EQ(eraserPress(page, {75, 75}), lower->id());
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{upper}));
    EXPECT_FALSE(upper->isSelected());
    EXPECT_EQ(eraserPress(page, {75, 75}), upper->id());
    EXPECT_EQ(eraserPress(page, {75, 75}), -1);
    // Undo restores only the last erase, so upper returns and lower stays erased.
    page.undo();
    EXPECT_EQ(page.items(), (std::vector<GraphicsItem*>{upper}));
}

TEST(CanvasTools, LayersSplitSelectedAndTransientItems)
{
    Page page;
    page.addItem(box(0, 0));
    page.addItem(transientBox());
    GraphicsItem* chosen = page.addItem(box(300, 0));
    chosen->setSelected(true);
    FakeCanvas canvas;
    RecordingGraphics bottom, top;
    // The same page is drawn twice, once with the flag false and once with it true. Only the true
    // pass shows a rectangle, the selection frame of the chosen item.
    drawLayer(bottom, page, {10, 20}, false);
    drawLayer(top, page, {10, 20}, true);
    EXPECT_EQ(bottom.calls.size(), 0u);  // plain items draw no content of their own
    EXPECT_GE(top.count("rect"), 1u);    // the selection frame
}
