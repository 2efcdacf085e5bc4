// How every handler reads a member of a phone's inner object: one conversion
// table for text, integers, reals and booleans, so that a wrong JSON type drops
// that one message and never the session.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

// Converts one member value by the field rules. False on a conversion error
// (out untouched). Null converts to "", 0, 0.0 or false.
bool jsonToText(const Json::Value& v, std::string& out);
bool jsonToInt(const Json::Value& v, std::int32_t& out);
bool jsonToInt64(const Json::Value& v, std::int64_t& out);
bool jsonToReal(const Json::Value& v, double& out);
bool jsonToBool(const Json::Value& v, bool& out);

// Reads member name of object as text. False, out untouched, when the member
// is absent (or object is no object). A member that cannot be text (an array
// or object) also gives false.
bool getJsonString(const std::string& name, const Json::Value& object, std::string& out);

// Reads the members of one message and remembers the first conversion error,
// so a handler reads everything it needs, then asks failed() once before
// acting on any of it. An absent member reads as null unless a default is
// given.
class FieldReader {
public:
    explicit FieldReader(const Json::Value& inner) : inner_(inner) {}

    bool has(const char* name) const;

    std::string text(const char* name) { return read<std::string>(name, {}, &jsonToText); }
    std::int32_t toInt(const char* name, std::int32_t absent = 0)
    {
        return read<std::int32_t>(name, absent, &jsonToInt);
    }
    std::int64_t toInt64(const char* name, std::int64_t absent = 0)
    {
        return read<std::int64_t>(name, absent, &jsonToInt64);
    }
    double real(const char* name, double absent = 0.0)
    {
        return read<double>(name, absent, &jsonToReal);
    }
    bool boolean(const char* name, bool absent = false)
    {
        return read<bool>(name, absent, &jsonToBool);
    }

    // An array the handler walks: empty when absent, null or not an array.
    const Json::Value& array(const char* name) const;
    // The elements of such an array, each converted by the rules above; an
    // element that does not convert is a conversion error of the member.
    std::vector<double> reals(const char* name) { return elements<double>(name, &jsonToReal); }
    std::vector<std::string> texts(const char* name) { return elements<std::string>(name, &jsonToText); }

    bool failed() const { return !failedField_.empty(); }
    // The first member that could not be converted (for the log line).
    const std::string& failedField() const { return failedField_; }

private:
    template <typename T>
    T read(const char* name, T absent, bool (*convert)(const Json::Value&, T&))
    {
        const Json::Value* v = inner_.isObject() ? inner_.find(name, name + std::char_traits<char>::length(name)) : nullptr;
        if (!v) return absent;
        T out{};
        if (!convert(*v, out)) {
            if (failedField_.empty()) failedField_ = name;
            return absent;
        }
        return out;
    }

    template <typename T>
    std::vector<T> elements(const char* name, bool (*convert)(const Json::Value&, T&))
    {
        std::vector<T> out;
        for (const Json::Value& v : array(name)) {
            T item{};
            if (!convert(v, item)) {
                if (failedField_.empty()) failedField_ = name;
                return {};
            }
            out.push_back(std::move(item));
        }
        return out;
    }

    const Json::Value& inner_;
    std::string failedField_;
};
