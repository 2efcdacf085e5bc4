// The real capture kit: the PC's V4L2 cameras read through libavdevice's
// "video4linux2" input without blocking, MJPEG frames decoded with libavcodec,
// raw frames handed over in place (see CaptureKit.h).
#include "media/CaptureKit.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "bedrock/Bedrock.h"

namespace castora3 {

namespace {

// One /dev/video node: the number taken from its name, its path, and the card name, which is
// filled in only for nodes that capture video.
struct Node {
    int number = 0;
    std::string path;
    std::string name;
};

// The buffer starts zeroed, so the returned text is always terminated even when av_strerror writes
// nothing.
std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// "video<digits>" gives its number; anything else -1.
int videoNodeNumber(const std::string& name)
{
    static const std::string prefix = "video";
    // The name must have at least one and at most six characters after "video", so the number
    // cannot overflow an int: "video12" gives 12, while "video" and "video1234567" give -1.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 || name.size() > prefix.size() + 6)
        return -1;
    int number = 0;
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        // Any non-digit rejects the whole name, so "video0a" gives -1 rather than 0.
        if (name[i] < '0' || name[i] > '9')
            return -1;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// The card's name when the node captures video; false otherwise (metadata
// nodes, output-only devices, nodes we may not open).
bool queryCaptureNode(const std::string& path, std::string& card)
{
    // The node is opened only to ask its capabilities, and without blocking so a busy device
    // cannot stall the scan; it is closed again before the answer is read.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability cap{};
    const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
    ::close(fd);
    if (!queried)
        return false;
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, whereas capabilities
    // covers the whole device, so a camera's metadata node would otherwise pass as a capture node.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE))
        return false;
    // card is a fixed array that need not end in a NUL, so strnlen bounds the copy to the array's
    // size.
    const char* text = reinterpret_cast<const char*>(cap.card);
    card.assign(text, strnlen(text, sizeof cap.card));
    return true;
}

// Lists /dev, sorts the nodes by number and queries them in that order until kMaxDevices cameras
// are found, so index 0 is the lowest-numbered capture node and nodes past the limit are never
// opened.
std::vector<Node> captureNodes()
{
    std::vector<Node> nodes;
    // The error_code overload is used, so a /dev that cannot be listed gives no cameras instead of
    // throwing.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const int number = videoNodeNumber(entry.path().filename().string());
        if (number >= 0)
            nodes.push_back({number, entry.path().string(), {}});
    }
    // Directory order is unspecified, so the nodes are sorted by number: video2 comes before
    // video10.
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.number < b.number; });
    std::vector<Node> cameras;
    for (Node& node : nodes) {
        if (cameras.size() >= static_cast<std::size_t>(CaptureKit::kMaxDevices))
            break;
        if (queryCaptureNode(node.path, node.name))
            cameras.push_back(std::move(node));
    }
    return cameras;
}

// One opened device: its input, its decoder (none for raw frames) and the
// packet and frame the latest picture lives in.
struct OpenDevice {
    AVFormatContext* input = nullptr;
    AVCodecContext* decoder = nullptr;
    // The packet and frame are allocated with the object; open checks them for null before any
    // use.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int stream = 0;
    int width = 0;
    int height = 0;
    AVPixelFormat rawFormat = AV_PIX_FMT_NONE;
    // pending links isFrameNew to getPixels: a packet read by the first stays for the second, and
    // no new read happens in between.
    bool pending = false;     // a packet was read and not yet handed over
    bool readFailed = false;  // logged once

    OpenDevice() = default;
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    // An open that returns early drops a partly filled device, so this destructor must cope with
    // any member still being null.
    ~OpenDevice()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&input);
    }
};

class V4l2CaptureKit final : public CaptureKit {
public:
    V4l2CaptureKit()
    {
        // avdevice_register_all runs once per process, however many kits are made.
        static std::once_flag once;
        std::call_once(once, [] { avdevice_register_all(); });
    }

    int listDevices() override
    {
        // The scan opens device nodes, so it runs before lock_ is taken; only the swap is guarded,
        // and open_ is left untouched.
        std::vector<Node> found = captureNodes();
        std::lock_guard<std::mutex> guard(lock_);
        nodes_ = std::move(found);
        return static_cast<int>(nodes_.size());
    }

    std::string deviceName(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // An index outside the last scan gives an empty name.
        return index >= 0 && index < static_cast<int>(nodes_.size()) ? nodes_[index].name : std::string();
    }

    bool setupDevice(int index, int width, int height) override;

    int deviceWidth(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        const OpenDevice* device = find(index);
        return device ? device->width : 0;
    }

    int deviceHeight(int index) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        const OpenDevice* device = find(index);
        return device ? device->height : 0;
    }

    bool isFrameNew(int index) override;
    bool getPixels(int index, CameraPicture& picture) override;

    void stopDevice(int index) override
    {
        // Declared before the guard so that it is destroyed after the guard unlocks: the device's
        // FFmpeg teardown runs without lock_ held.
        std::unique_ptr<OpenDevice> closing;
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto it = open_.find(index); it != open_.end()) {
            closing = std::move(it->second);
            open_.erase(it);
        }
    }

private:
    // Callers hold lock_.
    OpenDevice* find(int index)
    {
        const auto it = open_.find(index);
        return it == open_.end() ? nullptr : it->second.get();
    }
    // Static and touching no members, so it can run without lock_.
    static std::unique_ptr<OpenDevice> open(const std::string& path, int width, int height);
    static bool openDecoder(OpenDevice& device, const AVCodecParameters& parameters);

    // lock_ guards nodes_ and open_; calls into FFmpeg under it never block.
    std::mutex lock_;
    std::vector<Node> nodes_;
    std::map<int, std::unique_ptr<OpenDevice>> open_;
};

// On failure the allocated context stays in device.decoder, and the OpenDevice destructor frees
// it.
bool V4l2CaptureKit::openDecoder(OpenDevice& device, const AVCodecParameters& parameters)
{
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        return false;
    device.decoder = avcodec_alloc_context3(codec);
    return device.decoder && avcodec_parameters_to_context(device.decoder, &parameters) >= 0 &&
           avcodec_open2(device.decoder, codec, nullptr) >= 0;
}

std::unique_ptr<OpenDevice> V4l2CaptureKit::open(const std::string& path, int width, int height)
{
    auto device = std::make_unique<OpenDevice>();
    const AVInputFormat* format = av_find_input_format("video4linux2");
    device->input = avformat_alloc_context();
    // A missing format or allocation returns null, and the unique_ptr's destructor frees whatever
    // was allocated.
    if (!format || !device->input || !device->packet || !device->frame)
        return nullptr;
    // Reads answer EAGAIN instead of waiting for the next frame, so a stop
    // never waits on the camera.
    device->input->flags |= AVFMT_FLAG_NONBLOCK;
    AVDictionary* options = nullptr;
    // video_size is only a request, such as "640x480"; the size the driver grants is read back
    // from the stream's parameters below.
    av_dict_set(&options, "video_size", (std::to_string(width) + "x" + std::to_string(height)).c_str(), 0);
    // On failure avformat_open_input frees the context and sets device->input to null, so the
    // destructor does not close it a second time.
    const int opened = avformat_open_input(&device->input, path.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) {
        bedrock::logout("camera %s: cannot open: %s", path.c_str(), errorText(opened).c_str());
        return nullptr;
    }
    const int stream = av_find_best_stream(device->input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (stream < 0) {
        bedrock::logout("camera %s: no video stream", path.c_str());
        return nullptr;
    }
    const AVCodecParameters& parameters = *device->input->streams[stream]->codecpar;
    device->stream = stream;
    device->width = parameters.width;
    device->height = parameters.height;
    // Raw frames keep their pixel format and get no decoder; any other codec, such as MJPEG, needs
    // one or the open fails.
    if (parameters.codec_id == AV_CODEC_ID_RAWVIDEO) {
        device->rawFormat = static_cast<AVPixelFormat>(parameters.format);
    } else if (!openDecoder(*device, parameters)) {
        bedrock::logout("camera %s: no decoder for %s", path.c_str(), avcodec_get_name(parameters.codec_id));
        return nullptr;
    }
    return device;
}

bool V4l2CaptureKit::setupDevice(int index, int width, int height)
{
    // The path is copied under the lock so that the slow open below runs without it; a failed open
    // leaves the index closed, since its old device was already stopped.
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (index < 0 || index >= static_cast<int>(nodes_.size()))
            return false;
        path = nodes_[index].path;
    }
    stopDevice(index);
    std::unique_ptr<OpenDevice> device = open(path, width, height);
    if (!device)
        return false;
    std::lock_guard<std::mutex> guard(lock_);
    open_[index] = std::move(device);
    return true;
}

bool V4l2CaptureKit::isFrameNew(int index)
{
    std::lock_guard<std::mutex> guard(lock_);
    OpenDevice* device = find(index);
    if (!device)
        return false;
    // A packet not yet taken by getPixels counts as new without another read, so no frame is
    // dropped between the two calls.
    if (device->pending)
        return true;
    // Unreferencing the previous packet ends the life of any raw picture that getPixels handed out
    // from it.
    av_packet_unref(device->packet);
    const int read = av_read_frame(device->input, device->packet);
    if (read == AVERROR(EAGAIN))
        return false;
    if (read < 0) {
        // readFailed is never reset, so a device that keeps failing logs only its first failure.
        if (!device->readFailed)
            bedrock::logout("camera %d: read failed: %s", index, errorText(read).c_str());
        device->readFailed = true;
        return false;
    }
    // Packets from any stream but the chosen video stream are dropped, and the call reports no new
    // frame.
    if (device->packet->stream_index != device->stream) {
        av_packet_unref(device->packet);
        return false;
    }
    device->pending = true;
    return true;
}

bool V4l2CaptureKit::getPixels(int index, CameraPicture& picture)
{
    std::lock_guard<std::mutex> guard(lock_);
    OpenDevice* device = find(index);
    if (!device || !device->pending)
        return false;
    // pending is cleared before decoding, so a packet that fails to decode is dropped and the next
    // isFrameNew reads a fresh one.
    device->pending = false;
    std::uint8_t* planes[4] = {};
    if (!device->decoder) {
        // Raw frames are handed over where they are; the packet stays until
        // the next read.
        const int size = av_image_fill_arrays(planes, picture.linesize, device->packet->data, device->rawFormat,
                                              device->width, device->height, 1);
        if (size < 0 || size > device->packet->size)
            return false;
        picture.width = device->width;
        picture.height = device->height;
        picture.format = device->rawFormat;
        std::copy(std::begin(planes), std::end(planes), picture.data);
        return true;
    }
    // One packet in, one frame out: a decoder that asks for more input also counts as a failure
    // here.
    if (avcodec_send_packet(device->decoder, device->packet) < 0 ||
        avcodec_receive_frame(device->decoder, device->frame) < 0)
        return false;  // a damaged frame; the next one may decode
    picture.width = device->frame->width;
    picture.height = device->frame->height;
    picture.format = device->frame->format;
    // The picture points into device->frame and stays valid only until the next decode into that
    // frame.
    for (int i = 0; i < 4; ++i) {
        picture.data[i] = device->frame->data[i];
        picture.linesize[i] = device->frame->linesize[i];
    }
    return true;
}

}  // namespace

// Each call gives a new kit with its own node list and open devices.
std::unique_ptr<CaptureKit> createV4l2CaptureKit()
{
    return std::make_unique<V4l2CaptureKit>();
}

}  // namespace castora3
