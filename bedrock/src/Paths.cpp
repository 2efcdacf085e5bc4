// Paths and files: the program folder, parts of a path, folder creation and
// emptying, and the MD5 of a file (received files are checked against it).
#include "bedrock/Bedrock.h"

#include <QCryptographicHash>
#include <QFile>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bedrock {

std::string getAppDir()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        return ".";
    }
    return exe.parent_path().string();
}

namespace {

// The same rules for narrow and wide paths: the name is what follows the last
// '/', its extension what follows the last '.' inside the name.
template <typename Text>
Text fileNamePart(const Text& path, const Text& mode)
{
    using Char = typename Text::value_type;
    const auto slash = path.rfind(Char('/'));
    const Text name = slash == Text::npos ? path : path.substr(slash + 1);
    const auto dot = name.rfind(Char('.'));
    const Text suffix{Char('s'), Char('u'), Char('f'), Char('f'), Char('i'), Char('x')};
    const Text dir{Char('d'), Char('i'), Char('r')};
    const Text prefix{Char('p'), Char('r'), Char('e'), Char('f'), Char('i'), Char('x')};
    if (mode == suffix) {
        return dot == Text::npos ? Text() : name.substr(dot + 1);
    }
    if (mode == dir) {
        if (slash == Text::npos) {
            return Text();
        }
        return slash == 0 ? Text(1, Char('/')) : path.substr(0, slash);
    }
    if (mode == prefix) {
        return dot == Text::npos ? name : name.substr(0, dot);
    }
    return name;
}

}  // namespace

std::string getFileName(const std::string& path, const std::string& mode)
{
    return fileNamePart(path, mode);
}

std::wstring getFileName(const std::wstring& path, const std::wstring& mode)
{
    return fileNamePart(path, mode);
}

int getFileType(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error) ? 0 : -1;
}

bool mkdir(const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    fs::create_directories(path, error);
    return fs::is_directory(path, error);
}

void rmdir(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_directory(path, error)) {
        return;
    }
    // Links inside are removed as links: what they point to is never touched.
    for (const auto& entry : fs::directory_iterator(path, error)) {
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

bool getMd5(const std::string& path, std::string& out)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file)) {
        return false;
    }
    out = hash.result().toHex().toStdString();
    return true;
}

std::string md5Hex(const void* data, std::size_t n)
{
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(n)),
        QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

}  // namespace bedrock
