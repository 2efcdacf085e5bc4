// Text conversions, number and address texts, splitting, trimming, MD5 and
// the fitting of a picture into a box.
#include "bedrock/Bedrock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace bedrock;

// Each case is checked in both directions, and also through str2wstr with a second argument of 0.
// All three must agree, so a conversion that works only one way fails here.
TEST(Text, Utf8AndWideRoundTrip)
{
    struct Case { std::string utf8; std::wstring wide; };
    const Case cases[] = {
        {"", L""},
        {"plain", L"plain"},
        {"设置", L"\u8bbe\u7f6e"},
        {"Lumora（Quilbet）", L"Lumora\uff08Quilbet\uff09"},
        {"\xF0\x9F\x98\x80 smile", L"\U0001F600 smile"},  // outside the BMP: one wide unit
        {"\xF0\xA0\x80\x80", L"\U00020000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(str2wstr(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(wstr2str(c.wide), c.utf8) << c.utf8;
        EXPECT_EQ(str2wstr(c.utf8, 0), c.wide) << c.utf8;
    }
    // One wide unit for a character beyond U+FFFF holds only where wchar_t is 32 bits, as on
    // Linux; a 16-bit wchar_t would need a surrogate pair.
    EXPECT_EQ(str2wstr("\U0001F600").size(), 1u);
    // A broken sequence from a phone becomes a replacement character, not a crash.
    EXPECT_EQ(str2wstr("a\xFF" "b"), L"a\uFFFDb");
}

TEST(Text, NumbersAndAddresses)
{
    // ip2string takes the address in network byte order, hence htonl. 0x7F000002 prints highest
    // byte first as 127.0.0.2.
    EXPECT_EQ(ip2string(htonl(0x7F000002)), "127.0.0.2");
    EXPECT_EQ(ip2string(htonl(0xC0A80164)), "192.168.1.100");
    EXPECT_EQ(ip2string(0), "0.0.0.0");
    // The value does not fit in 32 bits, so int2string must print a 64-bit integer whole.
    EXPECT_EQ(int2string(-1234567890123LL), "-1234567890123");

    // char2int reads one hex digit in either case, so 'a' gives 10 and 'F' gives 15, and it gives
    // 0 for anything else. A result of 0 therefore does not tell '0' from an invalid character.
    const std::pair<char, int> digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15},
                                           {'g', 0}, {' ', 0}, {'\0', 0}};
    for (auto [c, v] : digits) {
        EXPECT_EQ(char2int(c), v) << c;
    }
}

TEST(Text, SplitAndTrim)
{
    struct Case { std::string text, sep; std::vector<std::string> parts; };
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}},
        {"a,,c,", ",", {"a", "", "c", ""}},
        {"one||two", "||", {"one", "two"}},
        {"alone", ",", {"alone"}},
        {"", ",", {}},
    };
    for (const Case& c : cases) {
        // out starts with a leftover entry, so every case also proves that strSplit clears the
        // vector first. Empty text gives no parts, a trailing separator gives a final empty part,
        // and "||" is matched as a whole.
        std::vector<std::string> out{"stale"};
        strSplit(c.text, c.sep, out);
        EXPECT_EQ(out, c.parts) << c.text;
    }
    EXPECT_EQ(strTrim(std::string(" \t name \r\n")), "name");
    EXPECT_EQ(strTrim(std::string("   ")), "");
    // U+3000 is the ideographic space, so the wide strTrim strips more than ASCII whitespace.
    EXPECT_EQ(strTrim(std::wstring(L"\u3000 名字 ")), L"名字");
}

TEST(Md5, Rfc1321Vectors)
{
    // The 62-byte input leaves too little room in one 64-byte block for the padding byte and the
    // 8-byte length, which forces a second block. The 80-byte input spans two blocks outright.
    const std::pair<std::string, std::string> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : vectors) {
        EXPECT_EQ(md5Hex(text.data(), text.size()), digest) << text;
    }
}

// keepRatio gives the largest size with the picture's ratio that fits the box, scaling up as well
// as down. For example, 4000x3000 in 1920x1080 is limited by height: 1080*4000/3000 = 1440. For
// 1x3 in 100x100, 100/3 truncates to 33. A zero width or height on either side gives 0x0.
TEST(Geometry, KeepRatioAndPutCenter)
{
    struct Case { int bw, bh, w, h; Size expect; };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, {1920, 1080}},
        {1920, 1080, 4000, 3000, {1440, 1080}},   // taller picture: full height
        {1920, 1080, 3000, 1000, {1920, 640}},    // wider picture: full width
        {100, 100, 1, 3, {33, 100}},
        {1920, 1080, 10, 10, {1080, 1080}},       // small pictures are scaled up
        {100, 100, 0, 50, {0, 0}},
        {0, 100, 50, 50, {0, 0}},
        {30000, 30000, 60000, 20000, {30000, 10000}},  // no overflow on big sizes
    };
    for (const Case& c : cases) {
        const Size s = keepRatio(c.bw, c.bh, c.w, c.h);
        EXPECT_EQ(s.width, c.expect.width) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.expect.height) << c.w << "x" << c.h;
    }
    // putCenter fits 4000x3000 into the rect as 1440x1080, then centres it. x = 10 + (1920-1440)/2
    // = 250, and y stays 20 because the height fills the rect.
    const Rect r = putCenter(Rect{10, 20, 1920, 1080}, 4000, 3000);
    EXPECT_EQ(r.x, 10 + 240);
    EXPECT_EQ(r.y, 20);
    EXPECT_EQ(r.width, 1440);
    EXPECT_EQ(r.height, 1080);
}
