// The connection QR code: the exact text a phone reads, and where the modules
// land in the control's box.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "ui/ConnectionText.h"
#include "ui/QrSymbol.h"

namespace {
using namespace castora3;

std::uint32_t address(const char* dotted)
{
    return inet_addr(dotted);
}

TEST(ConnectionTextTest, ExactBytesForTheBoundAddress)
{
    struct Case {
        const char* address;
        const char* text;
    };
    const Case cases[] = {
        {"192.168.1.20", "{\"action\":\"connect\",\"data\":\"tcp://192.168.1.20:37373\"}\n"},
        {"10.0.0.2", "{\"action\":\"connect\",\"data\":\"tcp://10.0.0.2:37373\"}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connectionText(address(c.address)), c.text) << c.address;
    }
    EXPECT_EQ(connectionText(address("192.168.1.20")).size(), 55u);
    EXPECT_EQ(connectionText(address("10.0.0.2")).size(), 51u);
}

TEST(QrSymbolTest, EncodesThePayloadInTheSmallestVersion)
{
    QrSymbol symbol;
    ASSERT_TRUE(symbol.encode(connectionText(address("192.168.1.20"))));
    // 55 bytes at level L need version 3 (29 modules); version 2 holds 32.
    EXPECT_EQ(symbol.version(), 3);
    EXPECT_EQ(symbol.width(), 29);
    // Finder pattern corners: dark outer ring, light ring inside.
    EXPECT_TRUE(symbol.isDark(0, 0));
    EXPECT_TRUE(symbol.isDark(6, 6));
    EXPECT_FALSE(symbol.isDark(1, 1));
    EXPECT_TRUE(symbol.isDark(3, 3));
    EXPECT_FALSE(symbol.isDark(29, 0));
}

TEST(QrSymbolTest, EmptyOrOversizedTextGivesNoCode)
{
    QrSymbol symbol;
    EXPECT_FALSE(symbol.encode(""));
    EXPECT_TRUE(symbol.empty());
    EXPECT_FALSE(symbol.encode(std::string(3000, 'x')));
    EXPECT_TRUE(symbol.empty());
    EXPECT_EQ(symbol.layout(234, 234).moduleSize, 0);
}

TEST(QrSymbolTest, LayoutPicksWholeModulesAndCentres)
{
    QrSymbol symbol;
    ASSERT_TRUE(symbol.encode(connectionText(address("192.168.1.20"))));
    ASSERT_EQ(symbol.width(), 29);
    struct Case {
        int w, h;
        int module, x0, y0;
    };
    const Case cases[] = {
        {234, 234, 8, 1, 1},    // 232 pixels of code, one pixel margin
        {234, 200, 6, 30, 13},  // the height decides, centred across
        {29, 29, 1, 0, 0},
        {28, 100, 0, 14, 50},   // smaller than the code: white only
    };
    for (const Case& c : cases) {
        const QrSymbol::Layout l = symbol.layout(c.w, c.h);
        EXPECT_EQ(l.moduleSize, c.module) << c.w << "x" << c.h;
        EXPECT_EQ(l.x0, c.x0) << c.w << "x" << c.h;
        EXPECT_EQ(l.y0, c.y0) << c.w << "x" << c.h;
    }
}

}  // namespace
