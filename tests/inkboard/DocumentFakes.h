// Test helpers for whiteboard documents: a private work folder, whole-file
// reads and writes, a codec that can also encode its "PIC <w> <h>" pictures,
// and the library's stamp and texture lists filled for the length of a test.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ModelFakes.h"
#include "model/BoardState.h"

namespace inkboard::testing {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "board-doc-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Encodes a picture as the "PIC <w> <h>" text the fake codec reads, and counts it.
class EncodingCodec : public FakeCodec {
public:
    bool encodeFile(const Picture& picture, const std::string& path, const std::string&) const override
    {
        ++encoded;
        if (refuse) return false;
        writeAll(path, "PIC " + std::to_string(picture.width()) + " " + std::to_string(picture.height()));
        return true;
    }
    mutable int encoded = 0;
    bool refuse = false;
};

struct EncodingCodecScope {
    EncodingCodec codec;
    EncodingCodecScope() { setPictureCodec(&codec); }
    ~EncodingCodecScope() { setPictureCodec(nullptr); }
};

// Stamps 0..9 are 10+i pixels wide, textures 0..5 are 8 wide and 8+i high.
struct SharedPicturesScope {
    SharedPicturesScope()
    {
        for (int i = 0; i < 10; ++i) stamps.push_back(std::make_unique<FakePicture>(10 + i, 10));
        for (int i = 0; i < 6; ++i) textures.push_back(std::make_unique<FakePicture>(8, 8 + i));
        for (int i = 0; i < 10; ++i) sharedPictures().stampImages[i] = stamps[i].get();
        for (int i = 0; i < 6; ++i) sharedPictures().textureImages[i] = textures[i].get();
    }
    ~SharedPicturesScope() { sharedPictures() = SharedPictures{}; }
    std::vector<std::unique_ptr<FakePicture>> stamps, textures;
};

}  // namespace inkboard::testing
