// The compact JSON text and the frame bytes phones compare byte for byte.
#include "net/CompactJson.h"
#include "net/PeerFrame.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstring>

namespace {

// Parses with the reader builder's default settings. A failed parse is recorded as a test failure,
// but the function still returns whatever value was built, so later checks run against it.
Json::Value parse(const std::string& text)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    EXPECT_TRUE(r->parse(text.data(), text.data() + text.size(), &v, nullptr)) << text;
    return v;
}

// Copies getLen bytes from the frame buffer into a string, keeping zero bytes, so whole frames can
// be compared byte for byte.
std::string frameText(const std::shared_ptr<const bedrock::MyBuffer>& frame)
{
    return std::string(reinterpret_cast<const char*>(frame->getBuffer()), frame->getLen());
}

// Writes v little-endian, so 0x01020304 gives bytes 04 03 02 01. Both length fields of a frame use
// this order.
std::string le32(std::uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

}  // namespace

TEST(CompactJson, WritesTheProtocolForm)
{
    struct Case {
        const char* json;      // parsed, then written
        const char* expected;  // without the final line feed
    };
    // The cases show the rules. Keys come out sorted by their bytes and whitespace is removed.
    // Integers keep their full signed and unsigned 64-bit range, and a whole real keeps its ".0".
    const Case cases[] = {
        {R"({})", R"({})"},
        {R"({ "b" : 1, "a" : [ 1, 2 ], "B" : null })", R"({"B":null,"a":[1,2],"b":1})"},
        // Keys by their bytes: UTF-8 sorts after ASCII, a prefix before its extension.
        {R"({"zz":1,"é":2,"z":3})", R"({"z":3,"zz":1,"é":2})"},
        {R"({"name":"教室 PC"})", R"({"name":"教室 PC"})"},
        {R"({"url":"http://10.0.0.1:27272/"})", R"({"url":"http://10.0.0.1:27272/"})"},
        {R"({"s":"q\"b\\n\n\t\b\f\r\u0001\u001f"})", R"({"s":"q\"b\\n\n\t\b\f\r\u0001\u001f"})"},
        {R"({"big":9223372036854775807,"neg":-9223372036854775808,"u":18446744073709551615})",
         R"({"big":9223372036854775807,"neg":-9223372036854775808,"u":18446744073709551615})"},
        {R"({"r":7.9,"whole":2.0,"t":true,"f":false})", R"({"f":false,"r":7.9,"t":true,"whole":2.0})"},
        {R"([{"b":{"y":1,"x":2}},[]])", R"([{"b":{"x":2,"y":1}},[]])"},
    };
    // Every written text ends in one line feed, which the expected strings leave out, so it is
    // appended here.
    for (const Case& c : cases)
        EXPECT_EQ(writeCompactJson(parse(c.json)), std::string(c.expected) + "\n") << c.json;
}

TEST(PeerFrame, SpotStateExampleByteForByte)
{
    Json::Value inner;
    inner["state"] = 1;
    // The inner object gains a dataLength of 0 and is written compactly with its own line feed. It
    // is then embedded as an escaped string, so its quotes and its \n appear escaped.
    const std::string envelope =
        "{\"className\":\"com.vantorel.qv.msg.MsgSpotState\","
        "\"msgJson\":\"{\\\"dataLength\\\":0,\\\"state\\\":1}\\n\"}\n";
    // The first field counts the jsonLen field and the envelope (4 + size); the second counts the
    // envelope alone. With no payload, nothing follows the envelope.
    const std::string expected = le32(envelope.size() + 4) + le32(envelope.size()) + envelope;
    EXPECT_EQ(frameText(buildFrame("com.vantorel.qv.msg.MsgSpotState", inner, nullptr, 0)),
              expected);
}

TEST(PeerFrame, DataLengthIsThePayloadLengthAndTheCallersObjectStaysItsOwn)
{
    Json::Value inner;
    inner["dataLength"] = 99;
    inner["keyFrame"] = true;
    const char payload[] = {'\x01', '\0', '\xff'};
    auto frame = buildFrame("com.vantorel.qv.msg.MsgLiveData", inner, payload, sizeof payload);

    // buildFrame writes the payload size into the frame, but the caller's inner object keeps its
    // own dataLength of 99.
    EXPECT_EQ(inner["dataLength"].asInt(), 99);
    const std::string bytes = frameText(frame);
    std::uint32_t totalLen, jsonLen;
    std::memcpy(&totalLen, bytes.data(), 4);
    std::memcpy(&jsonLen, bytes.data() + 4, 4);
    ASSERT_EQ(bytes.size(), totalLen + 4u);
    // With a 3-byte payload, totalLen is 4 + jsonLen + 3. The whole frame is that plus the 4 bytes
    // of totalLen itself, as checked above.
    EXPECT_EQ(totalLen, 4 + jsonLen + sizeof payload);
    EXPECT_EQ(bytes.substr(8 + jsonLen), std::string(payload, sizeof payload));
    const Json::Value env = parse(bytes.substr(8, jsonLen));
    // The dataLength inside the frame is the payload length, 3, not the 99 the caller set.
    EXPECT_EQ(parse(env["msgJson"].asString())["dataLength"].asInt(), 3);
}
