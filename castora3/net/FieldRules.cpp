// The field rules: one conversion per target type, as a switch over the JSON
// type of the member.
#include "FieldRules.h"

#include "CompactJson.h"

#include <cmath>
#include <limits>

namespace {

// Truncates toward zero; false when the result is outside [lo, hi] or v is NaN.
template <typename T>
bool truncateInto(double v, T& out)
{
    // Truncates toward zero before the range test, so 2.9 gives 2 and -2.9 gives -2; for int32 the
    // upper bound is 2^31 = 2147483648, so 2147483647.9 fits and 2147483648.0 does not.
    const double t = std::trunc(v);
    // 2^63 is exactly representable; the maximum of int64 is not.
    const double hiExclusive = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // as well.
    if (!(t >= lo && t < hiExclusive)) return false;
    out = static_cast<T>(t);
    return true;
}

// Shared by both integer widths; for int64 the int range test below can never fail, and only the
// unsigned and real cases can refuse a value.
template <typename T>
bool jsonToInteger(const Json::Value& v, T& out)
{
    switch (v.type()) {
    case Json::nullValue: out = 0; return true;
    case Json::intValue: {
        const Json::LargestInt i = v.asLargestInt();
        // A value outside T's range is refused, never wrapped: for int32, -3000000000 fails the
        // lower bound.
        if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return false;
        out = static_cast<T>(i);
        return true;
    }
    case Json::uintValue: {
        const Json::LargestUInt u = v.asLargestUInt();
        // Only the upper bound matters for an unsigned source; T's maximum is cast to the unsigned
        // type so the comparison itself is unsigned.
        if (u > static_cast<Json::LargestUInt>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(u);
        return true;
    }
    case Json::realValue: return truncateInto(v.asDouble(), out);
    case Json::booleanValue: out = v.asBool() ? 1 : 0; return true;
    // Text such as "5", arrays and objects are conversion errors; numbers written as strings are
    // not parsed.
    default: return false;
    }
}

}  // namespace

// Numbers and booleans become their text, so a phone sending 42 where a name is expected gets
// "42", and a real goes through realToText, so 3 sent as a real reads "3.0".
bool jsonToText(const Json::Value& v, std::string& out)
{
    switch (v.type()) {
    case Json::nullValue: out.clear(); return true;
    case Json::stringValue: out = v.asString(); return true;
    case Json::intValue: out = std::to_string(v.asLargestInt()); return true;
    case Json::uintValue: out = std::to_string(v.asLargestUInt()); return true;
    case Json::realValue: out = realToText(v.asDouble()); return true;
    case Json::booleanValue: out = v.asBool() ? "true" : "false"; return true;
    default: return false;
    }
}

bool jsonToInt(const Json::Value& v, std::int32_t& out) { return jsonToInteger(v, out); }
bool jsonToInt64(const Json::Value& v, std::int64_t& out) { return jsonToInteger(v, out); }

// Integers beyond 2^53 become the nearest double, not the exact value.
bool jsonToReal(const Json::Value& v, double& out)
{
    switch (v.type()) {
    case Json::nullValue: out = 0.0; return true;
    case Json::intValue: out = static_cast<double>(v.asLargestInt()); return true;
    case Json::uintValue: out = static_cast<double>(v.asLargestUInt()); return true;
    case Json::realValue: out = v.asDouble(); return true;
    case Json::booleanValue: out = v.asBool() ? 1.0 : 0.0; return true;
    default: return false;
    }
}

// Any nonzero number is true; a string, even "true", is a conversion error.
bool jsonToBool(const Json::Value& v, bool& out)
{
    switch (v.type()) {
    case Json::nullValue: out = false; return true;
    case Json::intValue: out = v.asLargestInt() != 0; return true;
    case Json::uintValue: out = v.asLargestUInt() != 0; return true;
    case Json::realValue: out = v.asDouble() != 0.0; return true;
    case Json::booleanValue: out = v.asBool(); return true;
    default: return false;
    }
}

bool getJsonString(const std::string& name, const Json::Value& object, std::string& out)
{
    if (!object.isObject()) return false;
    // find returns null for an absent member instead of adding one.
    const Json::Value* v = object.find(name.data(), name.data() + name.size());
    if (!v) return false;
    // Converted into a local first so out keeps its old value when conversion fails.
    std::string text;
    if (!jsonToText(*v, text)) return false;
    out = std::move(text);
    return true;
}

bool FieldReader::has(const char* name) const
{
    // True for a member present with a null value too.
    return inner_.isObject() && inner_.isMember(name);
}

const Json::Value& FieldReader::array(const char* name) const
{
    // One shared empty array for every reader, so a reference stays valid whatever the message
    // holds.
    static const Json::Value empty(Json::arrayValue);
    if (!inner_.isObject()) return empty;
    const Json::Value* v = inner_.find(name, name + std::char_traits<char>::length(name));
    return v && v->isArray() ? *v : empty;
}
