// Path parts, folder creation and emptying, file MD5 and the program folder.
#include "bedrock/Bedrock.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace bedrock;
namespace fs = std::filesystem;

// The same table drives the narrow and wide overloads of getFileName. The mode picks one of four
// results: the text after the last dot of the last part, that part without it, the folder before
// the last slash, or, with an empty mode, the whole last part. The folder of a top-level file is
// "/" itself, not empty.
TEST(Paths, GetFileNameModes)
{
    struct Case { std::string path, mode, expect; };
    const Case cases[] = {
        {"/home/t/Record/a.b.MP4", "suffix", "MP4"},
        {"/home/t/Record/a.b.MP4", "prefix", "a.b"},
        {"/home/t/Record/a.b.MP4", "dir", "/home/t/Record"},
        {"/home/t/Record/a.b.MP4", "", "a.b.MP4"},
        {"/home/t.d/noext", "suffix", ""},       // a dot in a folder is no extension
        {"/home/t.d/noext", "prefix", "noext"},
        {"name.txt", "dir", ""},
        {"/root.txt", "dir", "/"},
        {"/a/b/", "", ""},
        {"castora3/ui/SetMainWnd.cpp", "", "SetMainWnd.cpp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getFileName(c.path, c.mode), c.expect) << c.path << " [" << c.mode << "]";
        // Every wide input here is made by str2wstr, so a failure on this line while the narrow
        // line passes points at the wide overload or at the conversion.
        EXPECT_EQ(getFileName(str2wstr(c.path), str2wstr(c.mode)), str2wstr(c.expect)) << c.path;
    }
    // A non-ASCII name goes through the wide overload: prefix drops ".jpg" and keeps the two wide
    // characters before it.
    EXPECT_EQ(getFileName(std::wstring(L"/文档/照片.jpg"), std::wstring(L"prefix")), L"照片");
}

class PathFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder name joins the process id and the current test's name, so concurrent runs and
        // the tests of this fixture never share a folder. remove_all first clears anything left
        // there by an earlier run with the same id.
        root = fs::temp_directory_path() /
               ("bedrock-paths-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(PathFiles, MkdirRmdirAndFileType)
{
    const fs::path deep = root / "Doc" / ".temp" / "public";
    // SetUp removed root, so this one call has to create four missing levels: root, Doc, .temp and
    // public.
    EXPECT_TRUE(bedrock::mkdir(deep.string()));
    EXPECT_TRUE(bedrock::mkdir(deep.string()));  // already there is success
    EXPECT_TRUE(fs::is_directory(deep));

    std::ofstream(deep / "a.jpg") << "x";
    fs::create_directories(deep / "sub" / "subsub");
    std::ofstream(deep / "sub" / "subsub" / "b.txt") << "y";
    // A link inside must be removed, never followed.
    const fs::path outside = root / "keep.txt";
    std::ofstream(outside) << "keep";
    // The link points back at root, which holds deep itself and keep.txt. Following it while
    // emptying would loop and would delete keep.txt.
    fs::create_symlink(root, deep / "loop");

    // getFileType gives 0 for a regular file, and -1 both for a folder and for a path that does
    // not exist, so -1 alone does not tell those apart.
    EXPECT_EQ(getFileType((deep / "a.jpg").string()), 0);
    EXPECT_EQ(getFileType(deep.string()), -1);
    EXPECT_EQ(getFileType((deep / "missing").string()), -1);

    // rmdir empties the folder but keeps the folder itself; the link is removed and its target is
    // left untouched.
    bedrock::rmdir(deep.string());
    EXPECT_TRUE(fs::is_directory(deep));
    EXPECT_TRUE(fs::is_empty(deep));
    EXPECT_TRUE(fs::exists(outside));
    bedrock::rmdir((root / "missing").string());  // harmless
}

TEST_F(PathFiles, FileMd5MatchesBufferMd5)
{
    fs::create_directories(root);
    const std::string data(100000, 'q');
    std::ofstream(root / "f.bin", std::ios::binary) << data;
    std::string digest;
    // The file digest must equal md5Hex over the same bytes held in memory.
    ASSERT_TRUE(getMd5((root / "f.bin").string(), digest));
    EXPECT_EQ(digest, md5Hex(data.data(), data.size()));
    // 32 characters is two hex digits for each of the 16 digest bytes.
    EXPECT_EQ(digest.size(), 32u);
    EXPECT_FALSE(getMd5((root / "missing.bin").string(), digest));
}

TEST(Paths, AppDirIsTheExecutablesFolder)
{
    const std::string dir = getAppDir();
    // The expected value is the canonical parent of /proc/self/exe, so getAppDir must resolve
    // links the same way and give no trailing slash.
    EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path().string());
    EXPECT_NE(dir.back(), '/');
    EXPECT_GT(gettime(), 0);
    EXPECT_EQ(getCurrentTime().size(), 17u);  // 20261214-15.30.00
}
