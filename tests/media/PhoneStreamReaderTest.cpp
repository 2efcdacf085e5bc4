// The reader of files a phone serves, against a fake phone thread that
// answers its requests from the bytes of a real MP4 whose index is at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <thread>

#include "MediaFixtures.h"
#include "ServingPhone.h"
#include "MediaTestSupport.h"
#include "media/PhoneStreamReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using fixtures::Bytes;
using mediatest::waitUntil;

// The phone is made after the reader and goes before it, so its thread never
// meets a reader that is gone.
struct ReaderWithPhone {
    // The reader is declared first, so it is built before the phone and its request callback must
    // not run until the phone exists. The phone's two callbacks feed the reader: served bytes go
    // to pushChunk and seek replies go to signalSeekDone.
    explicit ReaderWithPhone(Bytes file)
        : reader([this](const Json::Value& inner) { phone.request(inner); }),
          phone(std::move(file), [this](const std::uint8_t* data, std::size_t n) { reader.pushChunk(data, n); },
                [this] { reader.signalSeekDone(); })
    {
    }
    PhoneStreamReader reader;
    mediatest::ServingPhone phone;
};

// Builds one MP4 for the whole suite and keeps its path and bytes in statics, so every test serves
// the same file without writing it again.
class Mp4OnThePhone : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id in the name keeps test processes that run side by side from writing over
        // each other's file.
        path_ = (std::filesystem::temp_directory_path() / ("castora-served-" + std::to_string(getpid()) + ".mp4")).string();
        fixtures::MediaSpec spec;
        spec.fps = 25;
        spec.colour = [](int) { return fixtures::Rgb{200, 30, 30}; };
        spec.noise = true;  // large enough that its index lies beyond the first chunk
        spec.sampleRate = 44100;
        spec.seconds = 2.0;
        ASSERT_TRUE(fixtures::writeMediaFile(path_, spec));
        file_ = fixtures::readFile(path_);
        // More than two reader buffers of data means the demuxer cannot reach the index at the end
        // with plain forward reads, so it must ask the phone to seek.
        ASSERT_GT(file_.size(), 2u * PhoneStreamReader::kBufferSize);
    }
    static void TearDownTestSuite() { std::filesystem::remove(path_); }

    // Opens the file through the reader as the player does; null on failure.
    static AVFormatContext* openThrough(PhoneStreamReader& reader, std::int64_t size, bool opening = false)
    {
        // The size given here is what the reader later returns for an AVSEEK_SIZE query. The
        // opening flag decides whether the reader's open patience applies to the reads that
        // avformat_open_input makes.
        AVIOContext* io = reader.open(size);
        reader.setOpening(opening);
        AVFormatContext* input = avformat_alloc_context();
        input->pb = io;
        // With custom I/O, closing the input leaves the AVIOContext alone; the reader is released
        // separately after the close.
        input->flags |= AVFMT_FLAG_CUSTOM_IO;
        // On failure, libavformat frees the context it was given, so null can be returned without
        // any cleanup here.
        if (avformat_open_input(&input, nullptr, nullptr, nullptr) < 0)
            return nullptr;
        if (avformat_find_stream_info(input, nullptr) < 0) {
            avformat_close_input(&input);
            return nullptr;
        }
        return input;
    }

    // Reads packets until end or error and turns each pts into milliseconds through its stream's
    // time base. For example, pts 12800 in a 1/12800 time base gives 1000.
    static std::vector<std::int64_t> packetTimes(AVFormatContext* input)
    {
        std::vector<std::int64_t> times;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(input, packet) >= 0) {
            times.push_back(av_rescale_q(packet->pts, input->streams[packet->stream_index]->time_base, {1, 1000}));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        return times;
    }

    static std::string path_;
    static Bytes file_;
};
std::string Mp4OnThePhone::path_;
Bytes Mp4OnThePhone::file_;

TEST_F(Mp4OnThePhone, ReadsEveryPacketAndSeeksThroughThePhone)
{
    AVFormatContext* direct = nullptr;
    ASSERT_EQ(avformat_open_input(&direct, path_.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(direct, nullptr), 0);
    const std::vector<std::int64_t> expected = packetTimes(direct);
    avformat_close_input(&direct);

    // The first chunk size is smaller than the reader's buffer and the second is larger. The
    // larger one checks that a single chunk can be drained over several reads.
    for (std::size_t chunk : {std::size_t(65536), std::size_t(300000)}) {
        ReaderWithPhone served(file_);
        served.phone.chunkSize = chunk;  // a chunk larger than asked is served over several reads
        AVFormatContext* input = openThrough(served.reader, static_cast<std::int64_t>(file_.size()));
        ASSERT_NE(input, nullptr) << chunk;
        EXPECT_GE(served.phone.seeks(), 1) << "the index at the end is fetched with a seek";
        EXPECT_EQ(packetTimes(input), expected) << chunk;
        // Counting reads before the seek lets the test show that data after the seek was fetched
        // from the phone again and not served from a cache.
        const int readsBefore = served.phone.reads();

        // Stream -1 means the timestamp is in AV_TIME_BASE units, so 1000000 is one second. With
        // flags 0 the seek lands on a key frame at or before that point, hence the 100 ms
        // tolerance.
        ASSERT_GE(av_seek_frame(input, -1, 1000000, 0), 0);
        const std::vector<std::int64_t> after = packetTimes(input);
        ASSERT_FALSE(after.empty());
        EXPECT_NEAR(static_cast<double>(after.front()), 1000.0, 100.0);
        EXPECT_GT(served.phone.reads(), readsBefore);
        avformat_close_input(&input);
        served.reader.release();
    }
}

TEST(PhoneStreamReaderTest, ReadsServeChunksAndLeftoversAsTheyCome)
{
    int requests = 0;
    PhoneStreamReader reader([&](const Json::Value&) { ++requests; });
    const Bytes before(10, 1);
    reader.pushChunk(before.data(), before.size());
    // A chunk that arrives before any open is dropped, not queued.
    EXPECT_EQ(reader.queuedChunks(), 0u) << "no file is open yet";

    reader.open(1000);
    Bytes chunk(200);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i);
    reader.pushChunk(chunk.data(), chunk.size());
    reader.pushChunk(nullptr, 0);  // the end

    std::uint8_t buffer[256] = {};
    struct Step {
        int asked, got;
        int firstByte;
    };
    // 200 bytes in a chunk: three reads of 64, then the 8 left over although 100 are asked.
    for (const Step& step : {Step{64, 64, 0}, Step{64, 64, 64}, Step{64, 64, 128}, Step{100, 8, 192}}) {
        // Because chunk[i] is i, the first byte of each read equals the offset it starts from: 0,
        // 64, 128 and then 192.
        EXPECT_EQ(PhoneStreamReader::read_io_buffer(&reader, buffer, step.asked), step.got);
        EXPECT_EQ(buffer[0], step.firstByte);
    }
    // Once the end marker is reached and the queue is drained, the read reports end of file
    // without asking the phone for more.
    EXPECT_EQ(PhoneStreamReader::read_io_buffer(&reader, buffer, 64), AVERROR_EOF);
    EXPECT_EQ(requests, 0) << "what was queued needed no request";

    // The size query is answered from the open, other origins are refused.
    EXPECT_EQ(PhoneStreamReader::seek_io_buffer(&reader, 0, AVSEEK_SIZE), 1000);
    EXPECT_EQ(PhoneStreamReader::seek_io_buffer(&reader, 10, SEEK_CUR), -1);
    EXPECT_EQ(PhoneStreamReader::seek_io_buffer(&reader, -5, SEEK_SET), -1);
    EXPECT_EQ(requests, 0);
    reader.release();
}

// Pushing 65 one-MiB chunks leaves 64 queued, because the sixty-fifth is over the cap. Release
// then empties the queue.
TEST(PhoneStreamReaderTest, QueuedChunksStopAtSixtyFourMebibytes)
{
    PhoneStreamReader reader([](const Json::Value&) {});
    reader.open(1 << 30);
    const Bytes mebibyte(1 << 20, 7);
    for (int i = 0; i < 65; ++i)
        reader.pushChunk(mebibyte.data(), mebibyte.size());
    EXPECT_EQ(reader.queuedChunks(), 64u);
    reader.release();
    EXPECT_EQ(reader.queuedChunks(), 0u);
}

// The result starts at 1, which no read returns, so any other value shows that the read has come
// back. While the phone stays silent, the reader keeps sending requests until requestStop makes
// the read return AVERROR_EXIT.
TEST(PhoneStreamReaderTest, ASilentPhoneIsAskedAgainUntilTheStop)
{
    ReaderWithPhone served(Bytes(1000, 1));
    served.phone.silent = true;
    served.reader.open(1000);
    std::atomic<int> result{1};
    std::thread demux([&] {
        std::uint8_t buffer[64];
        result = PhoneStreamReader::read_io_buffer(&served.reader, buffer, sizeof buffer);
    });
    EXPECT_TRUE(waitUntil([&] { return served.phone.reads() >= 2; }));
    EXPECT_EQ(result, 1) << "the read still waits";
    served.reader.requestStop();
    demux.join();
    EXPECT_EQ(result, AVERROR_EXIT);
    served.reader.release();
}

// The phone does not answer the first seek, which returns 500 after its wait. The reply that
// arrives afterwards must not be counted for the second seek. That second seek is still waiting
// 300 ms after the phone has seen it.
TEST(PhoneStreamReaderTest, ALateSeekReplyDoesNotAnswerTheNextSeek)
{
    ReaderWithPhone served(Bytes(100000, 3));
    served.phone.answerSeeks = false;
    served.reader.open(100000);
    // The first seek gets no reply within its wait; it is taken as done.
    EXPECT_EQ(PhoneStreamReader::seek_io_buffer(&served.reader, 500, SEEK_SET), 500);
    served.reader.signalSeekDone();  // its reply, too late

    std::atomic<bool> returned{false};
    std::thread demux([&] {
        EXPECT_EQ(PhoneStreamReader::seek_io_buffer(&served.reader, 9000, SEEK_SET), 9000);
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return served.phone.seeks() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned) << "the stale reply answered the new seek";
    served.reader.signalSeekDone();
    demux.join();
    EXPECT_TRUE(returned);
    served.reader.release();
}

// With the opening flag set and only 300 ms of patience, the silent phone makes the open fail. The
// flag is cleared afterwards so that later reads fall back to their usual wait.
TEST_F(Mp4OnThePhone, AnOpenFailsWhenThePhoneStaysSilentForThePatience)
{
    ReaderWithPhone served(file_);
    served.phone.silent = true;
    served.reader.setOpenPatience(std::chrono::milliseconds(300));
    EXPECT_EQ(openThrough(served.reader, static_cast<std::int64_t>(file_.size()), true), nullptr);
    served.reader.setOpening(false);
    EXPECT_GE(served.phone.reads(), 1);
    served.reader.release();
}

}  // namespace
