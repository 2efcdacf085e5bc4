// Where names from phones and links land: traversal, percent-encoding and
// the PC's own address.
#include "net/ReceivedNames.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace castora3;

// Checks the helpers that turn names and links from phones into places on disk. receivedFileName
// keeps the last component after either kind of slash, and downloadFileName does the same after
// percent-decoding a URL. isOwnLink accepts a URL only when its host is exactly the PC's address,
// ownLinkPath maps such a link to a path inside the document folder, and fileExtension gives a
// lower-cased last extension. An empty result means refused: names that end in a separator, are
// "." or "..", or hold a NUL get nothing.
TEST(ReceivedNames, FileNameKeepsOnlyTheLastComponent)
{
    const struct {
        const char* name;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/x.exe", "x.exe"},
        {"..\\..\\Windows\\x.exe", "x.exe"},
        {"a/b\\c/d.txt", "d.txt"},
        {"/abs/path.png", "path.png"},
        {"", nullptr},
        {"dir/", nullptr},
        {"..", nullptr},
        {"a/..", nullptr},
        {".", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = receivedFileName(c.name);
        if (c.expected) {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, c.expected) << c.name;
        } else {
            EXPECT_FALSE(got) << c.name;
        }
    }
    // The explicit length 3 keeps the embedded NUL, which makes the name refused.
    EXPECT_FALSE(receivedFileName(std::string("a\0b", 3)));
}

TEST(ReceivedNames, DownloadNameIsDecodedLastComponent)
{
    // Decoding comes before the split, so %2f and %5C act as separators. The query string isn't
    // stripped, and a decoded NUL is refused.
    const struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"http://10.0.0.5/pics/my%20photo.JPG", "my photo.JPG"},
        {"http://h/a/b.pdf?x=1", "b.pdf?x=1"},
        {"http://h/a/%2e%2e", nullptr},
        {"http://h/a/..%2f..%2fevil.sh", "evil.sh"},
        {"http://h/a%5C..%5Cb.txt", "b.txt"},
        {"http://h/dir/", nullptr},
        {"http://h/x%00.jpg", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = downloadFileName(c.url);
        if (c.expected) {
            ASSERT_TRUE(got) << c.url;
            EXPECT_EQ(*got, c.expected) << c.url;
        } else {
            EXPECT_FALSE(got) << c.url;
        }
    }
}

TEST(ReceivedNames, OwnLinkNeedsTheExactHost)
{
    // The host must equal the address exactly. A longer address, the address in the path or query,
    // as user info before @, or as the start of another host name doesn't count.
    const struct {
        const char* url;
        bool own;
    } cases[] = {
        {"http://10.0.0.1:27272/Recv/a.jpg", true},
        {"http://10.0.0.1/Recv/a.jpg", true},
        {"http://10.0.0.12:27272/Recv/a.jpg", false},
        {"http://110.0.0.1/a.jpg", false},
        {"http://evil.example/10.0.0.1/a.jpg", false},
        {"http://evil.example/?h=10.0.0.1", false},
        {"http://10.0.0.1@evil.example/a.jpg", false},
        {"http://10.0.0.1.evil.example/a.jpg", false},
        {"not a url 10.0.0.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOwnLink(c.url, "10.0.0.1"), c.own) << c.url;
    // An empty own address matches nothing.
    EXPECT_FALSE(isOwnLink("http://10.0.0.1/a.jpg", ""));
}

TEST(ReceivedNames, OwnLinkPathStaysInsideTheDocumentFolder)
{
    TempFolder doc;
    const std::string base = "http://10.0.0.1:27272/";
    // Encoded dots and separators are decoded before the check, so every escape out of the folder
    // is refused, while ".." inside a single name is kept.
    const struct {
        const char* path;
        const char* expected;  // relative to the folder; nullptr: refused
    } cases[] = {
        {"Recv/a.jpg", "Recv/a.jpg"},
        {"Recv/my%20photo.jpg", "Recv/my photo.jpg"},
        {".temp/s-1.jpg", ".temp/s-1.jpg"},
        {"Recv/../../etc/passwd", nullptr},
        {"Recv/%2e%2e/%2E%2E/etc/passwd", nullptr},
        {"Recv/..%2f..%2fetc/passwd", nullptr},
        {"Recv%5C..%5C..%5Cetc/passwd", nullptr},
        {"..", nullptr},
        {"", nullptr},
        {"Recv/a..b.jpg", "Recv/a..b.jpg"},
    };
    for (const auto& c : cases) {
        const auto got = ownLinkPath(base + c.path, doc.str());
        if (c.expected) {
            ASSERT_TRUE(got) << c.path;
            EXPECT_EQ(*got, (doc.path() / c.expected).string()) << c.path;
        } else {
            EXPECT_FALSE(got) << c.path;
        }
    }
}

TEST(ReceivedNames, OwnLinkThroughALinkOutOfTheFolderIsRefused)
{
    TempFolder doc;
    TempFolder outside;
    writeAll(outside.path() / "secret.txt", "x");
    std::filesystem::create_directory_symlink(outside.path(), doc.path() / "out");
    // out is a link inside the folder to a folder outside it. The path is refused even though its
    // text stays inside the folder.
    EXPECT_FALSE(ownLinkPath("http://10.0.0.1:27272/out/secret.txt", doc.str()));
}

TEST(ReceivedNames, ExtensionOfTheFileName)
{
    // Trailing dots and spaces are trimmed, the part after a leading dot counts as the extension,
    // and a dot in a folder name doesn't count.
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"/d/Recv/a.JPG", "jpg"},   {"/d/Recv/a.tar.gz", "gz"}, {"/d/my.docs/Recv/file", ""},
        {"/d/Recv/x.exe.", "exe"},  {"/d/Recv/x.sh . ", "sh"},  {"/d/Recv/.bashrc", "bashrc"},
        {"/d/Recv/noext", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fileExtension(c.path), c.ext) << c.path;
}
