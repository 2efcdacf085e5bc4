// Text helpers: UTF-8 and wide text, addresses and numbers as text, splitting
// and trimming. Wide text is UTF-32 here, so characters outside the BMP are one unit.
#include "bedrock/Bedrock.h"

#include <QString>
#include <arpa/inet.h>

namespace bedrock {

// Both code pages the callers pass (65001 and the system's 0) are UTF-8 on this platform.
std::wstring str2wstr(const std::string& text, unsigned /*codePage*/)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdWString();
}

std::string wstr2str(const std::wstring& text, unsigned /*codePage*/)
{
    const QByteArray utf8 = QString::fromStdWString(text).toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::string ip2string(std::uint32_t ipv4NetworkOrder)
{
    in_addr address{};
    address.s_addr = ipv4NetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string int2string(long long value) { return std::to_string(value); }

int char2int(char hexDigit)
{
    if (hexDigit >= '0' && hexDigit <= '9') {
        return hexDigit - '0';
    }
    if (hexDigit >= 'a' && hexDigit <= 'f') {
        return hexDigit - 'a' + 10;
    }
    if (hexDigit >= 'A' && hexDigit <= 'F') {
        return hexDigit - 'A' + 10;
    }
    return 0;
}

// Empty fields between two separators are kept: callers count positions.
void strSplit(const std::string& text, const std::string& separator, std::vector<std::string>& out)
{
    out.clear();
    if (text.empty()) {
        return;
    }
    if (separator.empty()) {
        out.push_back(text);
        return;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string::npos) {
            out.push_back(text.substr(start));
            return;
        }
        out.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

namespace {

template <typename Text>
Text trimmed(const Text& text, const typename Text::value_type* blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == Text::npos) {
        return Text();
    }
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string strTrim(const std::string& text) { return trimmed(text, " \t\r\n"); }

std::wstring strTrim(const std::wstring& text) { return trimmed(text, L" \t\r\n\u3000"); }

}  // namespace bedrock
