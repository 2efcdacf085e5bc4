// Compact JSON writer of the peer protocol. jsoncpp's own writers escape
// non-ASCII text or add white space, which phones compare byte for byte.
#include "CompactJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

void writeString(const std::string& text, std::string& out)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

void writeValue(const Json::Value& value, std::string& out)
{
    switch (value.type()) {
    case Json::nullValue: out += "null"; break;
    case Json::intValue: out += std::to_string(value.asLargestInt()); break;
    case Json::uintValue: out += std::to_string(value.asLargestUInt()); break;
    case Json::realValue: out += realToText(value.asDouble()); break;
    case Json::stringValue: writeString(value.asString(), out); break;
    case Json::booleanValue: out += value.asBool() ? "true" : "false"; break;
    case Json::arrayValue: {
        out += '[';
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (i) out += ',';
            writeValue(value[i], out);
        }
        out += ']';
        break;
    }
    case Json::objectValue: {
        // getMemberNames follows jsoncpp's map order, which compares keys by
        // their bytes (memcmp, then length): the order the protocol asks for.
        out += '{';
        bool first = true;
        for (const std::string& name : value.getMemberNames()) {
            if (!first) out += ',';
            first = false;
            writeString(name, out);
            out += ':';
            writeValue(value[name], out);
        }
        out += '}';
        break;
    }
    }
}

}  // namespace

std::string realToText(double value)
{
    // JSON has no spelling for these; null is what the phones' parsers accept.
    if (!std::isfinite(value)) return "null";
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    std::string result(text, end);
    // A real stays a real when read back.
    if (result.find_first_of(".e") == std::string::npos) result += ".0";
    return result;
}

std::string writeCompactJson(const Json::Value& value)
{
    std::string out;
    writeValue(value, out);
    out += '\n';
    return out;
}
