// Whiteboard documents: the page file byte for byte against a hand-written
// one, what a save and an open keep and drop, how pictures are stored, saves
// that fail, and the number texts whatever the locale.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <clocale>
#include <cmath>
#include <filesystem>

#include "DocumentFakes.h"
#include "bedrock/Bedrock.h"
#include "model/BoardDocument.h"
#include "model/CurveItem.h"
#include "model/DocumentText.h"
#include "model/ImageItem.h"
#include "model/Page.h"
#include "model/Parcel.h"
#include "model/ShapeItem.h"
#include "model/ShapeItem3.h"
#include "model/TextItem.h"

using namespace inkboard;
using namespace inkboard::testing;
namespace fs = std::filesystem;

namespace {

// Returns a raw pointer so the test can keep changing the item after the page has taken ownership.
template <typename T>
T* add(Page& page, std::unique_ptr<T> item)
{
    T* raw = item.get();
    page.addItem(std::move(item));
    return raw;
}

// Builds a curve with its pen and points already set; the picture is only given to stamp and
// texture pens.
std::unique_ptr<CurveItem> curve(RectF box, int kind, std::uint32_t colour, float width, std::vector<PointF> points,
                                 const Picture* picture = nullptr)
{
    auto c = std::make_unique<CurveItem>(box, nullptr);
    c->setPen(kind, colour, width, picture);
    c->setLocalPoints(std::move(points));
    return c;
}

std::unique_ptr<TextItem> text(RectF box, const std::wstring& content)
{
    auto t = std::make_unique<TextItem>(box, nullptr);
    t->setText(content);
    return t;
}

// Each test gets its own work folder, a fake canvas, the encoding codec and the shared stamp and
// texture pictures, all released when the test ends.
struct DocumentFixture : ::testing::Test {
    // Saves the pages, then reads back the page file the archive holds.
    std::string savedPageFile(const std::vector<Page*>& pages)
    {
        // The archive is written as board.wbd in the work folder, which is also used as the save's
        // working folder.
        EXPECT_TRUE(saveBoard(pages, document(), work.str()));
        const std::string out = work / "unpacked";
        fs::create_directories(out);
        EXPECT_TRUE(parcel::unzip(work / "board.wbd", out));
        return readAll(out + "/painter.xml");
    }
    // The document path as the wide string that saveBoard and openBoard take.
    std::wstring document() const { return bedrock::str2wstr(work / "board.wbd"); }
    std::vector<std::unique_ptr<Page>> reopen()
    {
        std::vector<std::unique_ptr<Page>> pages;
        // Reads the pages back with the fixture canvas as their owner.
        EXPECT_TRUE(openBoard(document(), work.str(), &canvas, pages));
        return pages;
    }
    // Lists the archive's entries, sorted so the order does not depend on the file system.
    std::vector<std::string> archiveEntries()
    {
        const std::string out = work / "entries";
        // Empties the folder first, so names left by an earlier unpack are not counted.
        fs::remove_all(out);
        fs::create_directories(out);
        parcel::unzip(work / "board.wbd", out);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A picture file of the fake codec, loaded as the phone's pictures are (a
    // memory copy) or as the file menu's (from the file).
    std::unique_ptr<ImageItem> picture(const std::string& name, const std::string& content, bool copyToMemory)
    {
        // The file holds fake-codec text such as "PIC 20 10", which the load decodes as a 20 × 10
        // picture.
        writeAll(work / name, content);
        auto image = std::make_unique<ImageItem>(RectF{}, &canvas);
        EXPECT_TRUE(image->load(bedrock::str2wstr(work / name), false, copyToMemory));
        return image;
    }

    TempFolder work;
    FakeCanvas canvas;
    EncodingCodecScope codec;
    SharedPicturesScope shared;
};

TEST_F(DocumentFixture, WritesThePageFileOfEveryKindByteForByte)
{
    Page first, second;
    // Box {0, 0, 100, 40} is written as centre (50, 20). The width 6.5 and the rotation 45.9 are
    // written truncated, as 6 and 45, and the points keep two decimals.
    auto* plain = add(first, curve({0, 0, 100, 40}, kPenPlain, 0xFFFF0000, 6.5f, {{-12.75f, 3.99f}, {40.25f, 7.75f}}));
    plain->setRotation(45.9f);
    // Centre is (−25 + 15, −10.5 + 15.5) = (−10, 5). Zero coordinates are written as 0.00.
    add(first, curve({-25, -10.5f, 30, 31}, kPenHighlighter, 0x0000FFFF, 20, {{0, 0}, {10.5f, -2.25f}}));
    // A stamp stroke is written with image="2", the index of its picture in the shared stamp list.
    add(first, curve({0, 0, 10, 10}, kPenStamp, 0xFF000000, 6, {{1, 2}}, shared.stamps[2].get()));
    // This texture stroke is given a stamp picture, not a texture, and in the expected text it has
    // no image attribute.
    add(first, curve({0, 0, 10, 10}, kPenTexture, 0xFF000000, 6, {{1, 2}, {3, 4}}, shared.stamps[0].get()));
    auto fading = curve({-4, -4, 8, 8}, kPenFading, 0xFF123456, 8, {{-1, -1}, {1, 1}});
    // The transient flag is written as flags="2".
    fading->setFlags(GraphicsItem::kTransient);
    add(first, std::move(fading));
    auto arrow = std::make_unique<ShapeItem>(RectF{-50, -16, 100, 32}, nullptr);
    arrow->setStyle(kShapeArrow, 0xFF123456, 6);
    arrow->setLocalPoints({{-50, 0}, {50, 0}});
    add(first, std::move(arrow));
    auto cube = std::make_unique<ShapeItem3>(RectF{-45, -30, 90, 60}, nullptr);
    cube->setStyle(kShapeCube, 0xFFABCDEF, 4);
    add(first, std::move(cube));
    // The line break is written as &#x0A;, the markup characters are escaped, and é is written as
    // its UTF-8 bytes.
    auto* words = add(first, text({10, 20, 200, 50}, L"a  b\nc <&> \u00e9"));
    words->setFont(L"Arial", 24, true, false, true);
    words->setAlignment(1);
    words->setColour(0xFF0000FF);
    add(first, picture("photo.png", "PIC 20 10", true));
    // An item that is no longer alive is not written to the page file.
    auto* gone = add(first, text({0, 0, 10, 10}, L"erased fading stroke"));
    gone->setAlive(false);

    const std::string expected =
        "<TarnPainter>\n"
        "    <page>\n"
        "        <item centerX=\"50\" centerY=\"20\" width=\"100\" height=\"40\" rotate=\"45\" flags=\"0\" type=\"curve\" "
        "subtype=\"0\" penWidth=\"6\" penColor=\"#FF0000\">-12.75 3.99, 40.25 7.75</item>\n"
        "        <item centerX=\"-10\" centerY=\"5\" width=\"30\" height=\"31\" rotate=\"0\" flags=\"0\" type=\"curve\" "
        "subtype=\"1\" penWidth=\"20\" penColor=\"#00FFFF\">0.00 0.00, 10.50 -2.25</item>\n"
        "        <item centerX=\"5\" centerY=\"5\" width=\"10\" height=\"10\" rotate=\"0\" flags=\"0\" type=\"curve\" "
        "subtype=\"4\" penWidth=\"6\" penColor=\"#000000\" image=\"2\">1.00 2.00</item>\n"
        "        <item centerX=\"5\" centerY=\"5\" width=\"10\" height=\"10\" rotate=\"0\" flags=\"0\" type=\"curve\" "
        "subtype=\"5\" penWidth=\"6\" penColor=\"#000000\">1.00 2.00, 3.00 4.00</item>\n"
        "        <item centerX=\"0\" centerY=\"0\" width=\"8\" height=\"8\" rotate=\"0\" flags=\"2\" type=\"curve\" "
        "subtype=\"3\" penWidth=\"8\" penColor=\"#123456\">-1.00 -1.00, 1.00 1.00</item>\n"
        "        <item centerX=\"0\" centerY=\"0\" width=\"100\" height=\"32\" rotate=\"0\" flags=\"0\" type=\"shape\" "
        "subtype=\"1\" shapeWidth=\"6\" shapeColor=\"#123456\">-50.00 0.00, 50.00 0.00</item>\n"
        "        <item centerX=\"0\" centerY=\"0\" width=\"90\" height=\"60\" rotate=\"0\" flags=\"0\" type=\"shape\" "
        "subtype=\"13\" shapeWidth=\"4\" shapeColor=\"#ABCDEF\" />\n"
        "        <item centerX=\"110\" centerY=\"45\" width=\"200\" height=\"50\" rotate=\"0\" flags=\"0\" type=\"text\" "
        "fontName=\"Arial\" fontSize=\"24\" align=\"1\" italic=\"0\" bold=\"1\" underline=\"1\" textColor=\"#0000FF\">"
        "a  b&#x0A;c &lt;&amp;&gt; \xc3\xa9</item>\n"
        "        <item centerX=\"0\" centerY=\"0\" width=\"20\" height=\"10\" rotate=\"0\" flags=\"0\" "
        "type=\"image\">a1b2afbddd00034fbbbabc5623d4abcf.png</item>\n"
        "    </page>\n"
        "    <page />\n"
        "</TarnPainter>\n";
    // The second page is empty and is written as <page />; colours lose their alpha byte.
    EXPECT_EQ(savedPageFile({&first, &second}), expected);
    // The archive holds the page file and one picture named by its md5 with its suffix.
    EXPECT_EQ(archiveEntries(), (std::vector<std::string>{"a1b2afbddd00034fbbbabc5623d4abcf.png", "painter.xml"}));
    EXPECT_FALSE(fs::exists(work / "Save/painter.xml")) << "the Save folder is emptied after the save";
}

TEST_F(DocumentFixture, ReadsBackWhatTheFileKeeps)
{
    Page page;
    // Width 101 and an alpha of 0x40 test how odd sizes and alpha come back.
    auto* plain = add(page, curve({0, 0, 101, 41}, kPenPlain, 0x40FF0000, 6.5f, {{-12.75f, 3.99f}, {40.25f, -0.5f}}));
    plain->setRotation(45.9f);
    add(page, curve({0, 0, 10, 10}, kPenHighlighter, 0xFF00FF00, 20, {{0, 0}, {1, 1}}));
    add(page, curve({0, 0, 10, 10}, kPenStamp, 0, 6, {{1, 2}}, shared.stamps[7].get()));
    add(page, curve({0, 0, 10, 10}, kPenTexture, 0, 6, {{1, 2}, {5, 5}}, shared.textures[3].get()));
    auto fading = curve({0, 0, 10, 10}, kPenFading, 0x20123456, 8, {{-1, -1}, {1, 1}});
    fading->setFlags(GraphicsItem::kTransient);
    add(page, std::move(fading));
    auto pyramid = std::make_unique<ShapeItem3>(RectF{0, 0, 90, 60}, nullptr);
    pyramid->setStyle(kShapePyramid, 0x80ABCDEF, 4.9f);
    add(page, std::move(pyramid));
    auto star = std::make_unique<ShapeItem>(RectF{0, 0, 40, 40}, nullptr);
    star->setStyle(kShapeStar, 0xFF000000, 3);
    star->setLocalPoints({{0, -20}, {5.5f, -5.5f}, {20, 0}});
    add(page, std::move(star));
    const std::wstring spaced = L"  two  spaces\nand\r\nlines \t tab  ";
    auto* words = add(page, text({0, 0, 300, 80}, spaced));
    words->setFont(L"No Such Family", 30, false, true, false);
    words->setAlignment(2);

    ASSERT_TRUE(saveBoard({&page}, document(), work.str()));
    auto pages = reopen();
    ASSERT_EQ(pages.size(), 1u);
    const auto& items = pages[0]->items();
    // Eight items are written and all eight are read back.
    ASSERT_EQ(items.size(), 8u);
    // The count is nine snapshots against eight items read.
    EXPECT_EQ(pages[0]->snapshotCount(), 9) << "one snapshot per item read";

    auto* c = dynamic_cast<CurveItem*>(items[0]);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->penWidth(), 6.0f);
    EXPECT_EQ(c->rotation(), 45.0f);
    // Colours are stored without alpha, so the curve comes back fully opaque.
    EXPECT_EQ(c->colour(), 0xFFFF0000u) << "opaque whatever alpha it had";
    EXPECT_EQ(c->width(), 101.0f);
    EXPECT_EQ(c->center().x, 50.5f) << "an odd width moves the centre half a pixel";
    ASSERT_EQ(c->points().size(), 2u);
    // Points come back truncated toward zero: −12.75 becomes −12 and −0.5 becomes 0.
    EXPECT_EQ(c->points()[0], (PointF{-12, 3}));
    EXPECT_EQ(c->points()[1], (PointF{40, 0})) << "-0.5 reads as 0";

    // The highlighter comes back with alpha 0x80, whatever alpha it was saved with.
    EXPECT_EQ(static_cast<CurveItem*>(items[1])->colour(), 0x8000FF00u) << "the highlighter is half transparent again";
    // Stamp and texture pictures come back as the same shared pictures, matched by index.
    EXPECT_EQ(static_cast<CurveItem*>(items[2])->picture(), shared.stamps[7].get());
    EXPECT_EQ(static_cast<CurveItem*>(items[3])->picture(), shared.textures[3].get());

    auto* faded = static_cast<CurveItem*>(items[4]);
    EXPECT_EQ(faded->kind(), kPenFading);
    EXPECT_FALSE(faded->isTransient()) << "a stroke saved while fading comes back permanent";
    EXPECT_EQ(pages[0]->fadingCurve(), nullptr) << "so the next fading stroke does not end it";

    auto* solid = dynamic_cast<ShapeItem3*>(items[5]);
    ASSERT_TRUE(solid) << "a solid comes back as a solid";
    EXPECT_EQ(solid->kind(), kShapePyramid);
    EXPECT_EQ(solid->colour(), 0xFFABCDEFu);
    // Stored as 4, since widths are written truncated.
    EXPECT_EQ(solid->penWidth(), 4.0f);

    auto* s = dynamic_cast<ShapeItem*>(items[6]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind(), kShapeStar);
    EXPECT_EQ(s->points().size(), 3u);
    EXPECT_EQ(s->points()[1], (PointF{5, -5}));

    auto* t = dynamic_cast<TextItem*>(items[7]);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text(), spaced) << "runs of blanks and line breaks survive";
    EXPECT_EQ(t->fontName(), L"No Such Family") << "the stored family is kept";
    EXPECT_EQ(t->fontSize(), 30);
    EXPECT_TRUE(t->italic());
    EXPECT_FALSE(t->bold());
    EXPECT_EQ(t->alignment(), 2);
    // Blanks in the text survive because whitespace condensing is turned off for the read;
    // afterwards the library's default must be back on.
    EXPECT_TRUE(TiXmlBase::IsWhiteSpaceCondensed()) << "TinyXML's process-wide default is restored";
}

TEST_F(DocumentFixture, OpeningAppendsPagesEachTimeAndSkipsWhatItCannotRead)
{
    // A hand-written page file with items that cannot be read, packed into an archive as the saver
    // would.
    writeAll(work / "doc/painter.xml",
             "<TarnPainter><page>"
             "<item />"                                              // a picture that could not be stored
             "<item centerX=\"1\" type=\"balloon\" />"               // unknown kind
             "<item centerX=\"3\" width=\"6.75\" height=\"x\" type=\"text\">kept</item>"
             "<item type=\"image\">missing.png</item>"
             "<item type=\"image\" />"
             "</page><other /></TarnPainter>");
    {
        auto archive = parcel::createZip(work / "board.wbd");
        ASSERT_TRUE(archive && parcel::addDirectory(*archive, work / "doc"));
        ASSERT_TRUE(parcel::closeZip(std::move(archive)));
    }
    std::vector<std::unique_ptr<Page>> pages;
    // Opening twice appends each time; pages already in the vector are kept.
    ASSERT_TRUE(openBoard(document(), work.str(), &canvas, pages));
    ASSERT_TRUE(openBoard(document(), work.str(), &canvas, pages));
    // Both <page> and <other> become pages, two per opening.
    ASSERT_EQ(pages.size(), 4u) << "root children are pages whatever their name, appended each time";
    ASSERT_EQ(pages[0]->items().size(), 1u);
    const GraphicsItem* t = pages[0]->items()[0];
    // Width "6.75" reads as its integer prefix 6, and height "x" has no digits, so it reads as 0.
    EXPECT_EQ(t->width(), 6.0f) << "integer prefix";
    EXPECT_EQ(t->height(), 0.0f) << "no digits: 0";
    EXPECT_EQ(t->center().x, 3.0f);
}

TEST_F(DocumentFixture, ReadNumbersSaturateAndWidthsAndFontSizesStayWithinThePanes)
{
    // Out-of-range numbers are held to the int range, and widths and font sizes are limited to
    // what the panes offer.
    writeAll(work / "doc/painter.xml",
             "<TarnPainter><page>"
             "<item centerX=\"99999999999\" centerY=\"-99999999999\" width=\"4\" height=\"4\" rotate=\"7\" "
             "type=\"curve\" subtype=\"0\" penWidth=\"2147483647\" penColor=\"#zz0011\">1 1, 99999999999 -9</item>"
             "<item width=\"4\" height=\"4\" type=\"shape\" subtype=\"6\" shapeWidth=\"-5\">1 1, 2 2</item>"
             "<item width=\"4\" height=\"4\" type=\"text\" fontSize=\"100000\">big</item>"
             "</page></TarnPainter>");
    auto archive = parcel::createZip(work / "board.wbd");
    ASSERT_TRUE(archive && parcel::addDirectory(*archive, work / "doc") && parcel::closeZip(std::move(archive)));
    auto pages = reopen();
    ASSERT_EQ(pages.at(0)->items().size(), 3u);
    auto* c = static_cast<CurveItem*>(pages[0]->items()[0]);
    // A pen width of 2147483647 is cut down to 58.
    EXPECT_EQ(c->penWidth(), 58.0f);
    EXPECT_EQ(c->colour(), 0xFF000000u) << "unreadable components count as 0";
    // 99999999999 is held at INT_MAX, 2147483647, instead of wrapping.
    EXPECT_EQ(c->points()[1].x, 2147483647.0f) << "held to the integer range, not wrapped";
    EXPECT_GT(c->center().x, 2.1e9f);
    EXPECT_LT(c->center().y, -2.1e9f);
    // A negative shape width reads as 0.
    EXPECT_EQ(static_cast<ShapeItem*>(pages[0]->items()[1])->penWidth(), 0.0f);
    // A font size of 100000 is cut down to 72, the slider's top value.
    EXPECT_EQ(static_cast<TextItem*>(pages[0]->items()[2])->fontSize(), 72);
}

TEST_F(DocumentFixture, APictureOnTwoPagesIsStoredOnceAndComesBackOnBoth)
{
    Page first, second;
    add(first, picture("a.png", "PIC 30 15", true));
    // The same bytes mean the same md5, so both items share one archive entry, whichever way each
    // was loaded.
    add(second, picture("b.png", "PIC 30 15", false));  // same bytes under another name, from its file
    ASSERT_TRUE(saveBoard({&first, &second}, document(), work.str()));
    EXPECT_EQ(archiveEntries(), (std::vector<std::string>{"ef54a1eae183b73f256ff3bbc7a2c4b6.png", "painter.xml"}));
    // Both pictures still had their original bytes, so nothing had to be encoded.
    EXPECT_EQ(codec.codec.encoded, 0);

    auto pages = reopen();
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& page : pages) {
        ASSERT_EQ(page->imageItems().size(), 1u);
        const ImageItem* image = page->imageItems()[0];
        EXPECT_EQ(image->md5(), "ef54a1eae183b73f256ff3bbc7a2c4b6") << "the same-picture test keeps working";
        EXPECT_EQ(image->width(), 30.0f);
        EXPECT_FALSE(image->memoryCopy().empty()) << "the Load folder may be emptied at the next opening";
    }
    // A document holding one picture many times must not decode it each time:
    // its pixels would multiply with every page that shows it.
    EXPECT_EQ(pages[0]->imageItems()[0]->picture(), pages[1]->imageItems()[0]->picture());
    // Both pages point at one decoded picture and one memory copy.
    EXPECT_EQ(&pages[0]->imageItems()[0]->memoryCopy(), &pages[1]->imageItems()[0]->memoryCopy());
}

TEST_F(DocumentFixture, StoresThePicturesBytesAsTheyAreAndEncodesOnlyWhenNothingElseIsLeft)
{
    // From the phone (kept in memory) with trailing bytes an encoder would drop.
    Page page;
    // The phone's file is removed, so only the memory copy, trailing bytes included, can be
    // stored.
    add(page, picture("phone.gif", "PIC 4 4 as the phone sent it", true));
    fs::remove(work / "phone.gif");
    // From a file that is still there, one that changed, and one that is gone.
    add(page, picture("kept.png", "PIC 5 5 kept", false));
    add(page, picture("changed.png", "PIC 6 6 before", false));
    // The file no longer matches the bytes that were loaded from it.
    writeAll(work / "changed.png", "PIC 6 6 after the change");
    add(page, picture("gone.jpg", "PIC 7 7 gone", false));
    fs::remove(work / "gone.jpg");

    ASSERT_TRUE(saveBoard({&page}, document(), work.str()));
    const std::string out = work / "out";
    fs::create_directories(out);
    ASSERT_TRUE(parcel::unzip(work / "board.wbd", out));
    const auto stored = [&](const ImageItem* image) {
        return readAll(out + "/" + image->md5() + "." + bedrock::wstr2str(image->suffix()));
    };
    const auto images = page.imageItems();
    EXPECT_EQ(stored(images[0]), "PIC 4 4 as the phone sent it");
    EXPECT_EQ(stored(images[1]), "PIC 5 5 kept");
    // Changed and gone sources are encoded again from the picture, giving only "PIC w h".
    EXPECT_EQ(stored(images[2]), "PIC 6 6") << "a source that no longer matches is not copied";
    EXPECT_EQ(stored(images[3]), "PIC 7 7");
    // Exactly the two pictures whose sources could not be copied were encoded.
    EXPECT_EQ(codec.codec.encoded, 2);
}

TEST_F(DocumentFixture, AFailedSaveReportsItAndLeavesTheOldDocument)
{
    Page page;
    add(page, curve({0, 0, 10, 10}, kPenPlain, 0, 6, {{0, 0}, {1, 1}}));
    ASSERT_TRUE(saveBoard({&page}, document(), work.str()));
    const std::string before = readAll(work / "board.wbd");

    // A picture whose file cannot be stored.
    add(page, picture("gone.png", "PIC 3 3", false));
    fs::remove(work / "gone.png");
    // With the source gone and the encoder refusing, the picture cannot be stored, so the save
    // fails.
    codec.codec.refuse = true;
    EXPECT_FALSE(saveBoard({&page}, document(), work.str()));
    // The failed save leaves the earlier archive unchanged, byte for byte.
    EXPECT_EQ(readAll(work / "board.wbd"), before);

    // A target folder that does not exist.
    codec.codec.refuse = false;
    EXPECT_FALSE(saveBoard({&page}, bedrock::str2wstr(work / "no/such/folder/board.wbd"), work.str()));
    // A work folder that cannot be made, or none at all.
    writeAll(work / "file", "x");
    // The working folder path is an existing file, so the folder cannot be created there.
    EXPECT_FALSE(saveBoard({&page}, document(), work / "file"));
    EXPECT_FALSE(saveBoard({&page}, document(), ""));
    EXPECT_EQ(readAll(work / "board.wbd"), before);

    std::vector<std::string> left;
    // Any file whose name contains ".part" counts as a leftover partial archive.
    for (const auto& e : fs::directory_iterator(work.path()))
        if (e.path().filename().string().find(".part") != std::string::npos) left.push_back(e.path().string());
    EXPECT_TRUE(left.empty()) << "no half-written archive stays beside the document";
}

TEST(DocumentText, NumbersAndColoursReadTheWayTheyAreWritten)
{
    struct Case {
        float value;
        const char* text;
        int truncated;
    };
    // Text has two decimals and is held to the int range; truncation goes toward zero, and the
    // integer prefix of the text matches the truncated value.
    const Case cases[] = {
        {-12.75f, "-12.75", -12}, {3.99f, "3.99", 3},         {0.126f, "0.13", 0},
        {-0.5f, "-0.50", 0},      {1e12f, "2147483647.00", 2147483647},
        {-1e12f, "-2147483648.00", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToText(c.value), c.text);
        EXPECT_EQ(truncateToInt(c.value), c.truncated) << c.text;
        EXPECT_EQ(intPrefix(floatToText(c.value).c_str()), c.truncated) << c.text;
    }
    // NaN is written as 0.00.
    EXPECT_EQ(floatToText(std::nanf("")), "0.00");
    EXPECT_EQ(intPrefix(nullptr), 0);
    // Leading blanks and a plus sign are skipped; reading stops at the first non-digit.
    EXPECT_EQ(intPrefix("  +42abc"), 42);
    EXPECT_EQ(intPrefix("x12"), 0);
    // The alpha byte is dropped when writing; reading adds 0xFF alpha, and missing hex digits
    // count as 0.
    EXPECT_EQ(colorToHex(0x80A1B2C3), "#A1B2C3");
    EXPECT_EQ(hexToColor("#a1b2c3"), 0xFFA1B2C3u);
    EXPECT_EQ(hexToColor("#12"), 0xFF120000u);
    // Comma-separated pairs are each truncated. The "x" and the empty entries are skipped, and in
    // "3 -4.9 9" only the first two numbers are used.
    EXPECT_EQ(textToPoints(" 1.5 2.5 ,x, 3 -4.9 9,,"), (std::vector<PointF>{{1, 2}, {3, -4}}));
}

// The toolkit sets the locale from the environment; a comma locale must not
// reach the file.
TEST_F(DocumentFixture, WritesPointsWithAPointInACommaLocale)
{
    // Copied into a std::string, because the pointer setlocale returns may not stay valid after
    // the next setlocale call.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    // Without an installed comma locale there is nothing to test.
    if (!comma) GTEST_SKIP() << "no comma locale installed";
    Page page;
    add(page, curve({0, 0, 10, 10}, kPenPlain, 0, 6, {{1.25f, -2.5f}, {3, 4}}));
    const std::string file = savedPageFile({&page});
    // The locale is put back before the check, so a failure here cannot leave later tests running
    // under the comma locale.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_NE(file.find(">1.25 -2.50, 3.00 4.00</item>"), std::string::npos) << comma;
}

}  // namespace
