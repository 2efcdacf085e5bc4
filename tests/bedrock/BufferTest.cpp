// MyBuffer keeps its bytes in order through appends, takes and erases;
// MyBufferList hands buffers out oldest first, also across threads.
#include "bedrock/Bedrock.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>

using bedrock::MyBuffer;
using bedrock::MyBufferList;

namespace {
std::string content(const MyBuffer& b)
{
    return b.getLen() ? std::string(reinterpret_cast<const char*>(b.getBuffer()), b.getLen()) : "";
}
}  // namespace

TEST(MyBuffer, OperationsKeepBytesInOrder)
{
    MyBuffer b;
    EXPECT_EQ(b.getBuffer(), nullptr);
    b.appendBuffer("hello ", 6);
    b.appendBuffer("world", 5);
    EXPECT_EQ(content(b), "hello world");

    char out[8] = {};
    // takeData copies from the front, removes what it copied and returns the count.
    EXPECT_EQ(b.takeData(out, 6), 6u);
    EXPECT_EQ(std::string(out, 6), "hello ");
    EXPECT_EQ(content(b), "world");

    // eraseData drops bytes from the front: "world" less 2 is "rld".
    b.eraseData(2);
    EXPECT_EQ(content(b), "rld");
    EXPECT_EQ(b.takeData(out, 100), 3u);  // takes only what there is
    EXPECT_EQ(b.getLen(), 0u);
    b.eraseData(5);  // erasing past the end is harmless
    EXPECT_EQ(b.getLen(), 0u);

    // fillBuffer replaces the content rather than appending to it.
    b.fillBuffer("abc", 3);
    b.fillBuffer("xy", 2);
    EXPECT_EQ(content(b), "xy");
    b.resetBuffer();
    EXPECT_EQ(b.getLen(), 0u);
}

TEST(MyBuffer, RoomForWritingKeepsContent)
{
    MyBuffer b("abc", 3);
    // Asking for room keeps the existing bytes at the start; setLen then commits the byte written
    // past them.
    std::uint8_t* room = b.getBuffer(1000);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(room), 3), "abc");
    room[3] = 'd';
    b.setLen(4);
    EXPECT_EQ(content(b), "abcd");

    // Many small appends after takes: the data still starts at getBuffer().
    MyBuffer stream;
    std::string expected;
    for (int i = 0; i < 500; ++i) {
        const std::string piece = std::to_string(i) + ",";
        stream.appendBuffer(piece.data(), piece.size());
        expected += piece;
        // Every seventh piece takes up to 3 bytes. expected erases exactly the count returned, so
        // short takes stay in step: at i = 0 the buffer holds only "0," and the take returns 2.
        if (i % 7 == 0) {
            char sink[3];
            expected.erase(0, stream.takeData(sink, 3));
        }
    }
    EXPECT_EQ(content(stream), expected);
}

TEST(MyBufferList, FifoAcrossThreads)
{
    MyBufferList list;
    // Popping an empty list gives null rather than blocking; the consumer below yields and
    // retries.
    EXPECT_EQ(list.pop(), nullptr);
    constexpr int kCount = 2000;
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            list.push(std::make_unique<MyBuffer>(&i, sizeof i));
        }
    });
    int next = 0;
    while (next < kCount) {
        auto b = list.pop();
        if (!b) {
            std::this_thread::yield();
            continue;
        }
        int value = -1;
        b->takeData(&value, sizeof value);
        // Values must come out in push order, 0 to 1999, while the producer is still pushing.
        ASSERT_EQ(value, next);
        ++next;
    }
    producer.join();
    // clear empties a non-empty list.
    list.push(std::make_unique<MyBuffer>("x", 1));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}
