// The field rules: every JSON type read as text, integer, real and boolean.
#include "net/FieldRules.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <optional>

namespace {

// Wraps the text as member "m" of an object, so a bare scalar such as null or 7 parses as a full
// document and comes back as a member value.
Json::Value member(const std::string& json)
{
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    const std::string doc = "{\"m\":" + json + "}";
    EXPECT_TRUE(r->parse(doc.data(), doc.data() + doc.size(), &v, nullptr)) << json;
    return v["m"];
}

// Turns a converter's bool result and out-parameter into an optional: nullopt when the converter
// refuses, otherwise the value it wrote.
template <typename T>
std::optional<T> convert(bool (*f)(const Json::Value&, T&), const Json::Value& v)
{
    T out{};
    if (!f(v, out)) return std::nullopt;
    return out;
}

}  // namespace

TEST(FieldRules, ConversionMatrix)
{
    using std::nullopt;
    struct Case {
        const char* json;
        std::optional<std::string> text;
        std::optional<std::int32_t> i32;
        std::optional<std::int64_t> i64;
        std::optional<double> real;
        std::optional<bool> boolean;
    };
    // Each row lists the text, int32, int64, real and boolean results. null gives empty, zero or
    // false, and a string converts only to text. Reals are truncated toward zero, so -7.9 gives
    // -7. Values outside the target's range, such as 2147483648 for int32, are refused rather than
    // wrapped. Any non-zero number is true, and arrays and objects convert to nothing.
    const Case cases[] = {
        {"null", "", 0, 0, 0.0, false},
        {"\"7\"", "7", nullopt, nullopt, nullopt, nullopt},
        {"7", "7", 7, 7, 7.0, true},
        {"0", "0", 0, 0, 0.0, false},
        {"-2147483648", "-2147483648", INT32_MIN, INT64_C(-2147483648), -2147483648.0, true},
        {"2147483648", "2147483648", nullopt, INT64_C(2147483648), 2147483648.0, true},
        {"9223372036854775808", "9223372036854775808", nullopt, nullopt, 9223372036854775808.0, true},
        {"7.9", "7.9", 7, 7, 7.9, true},
        {"-7.9", "-7.9", -7, -7, -7.9, true},
        {"0.0", "0.0", 0, 0, 0.0, false},
        {"2147483647.5", "2147483647.5", INT32_MAX, 2147483647, 2147483647.5, true},
        {"2147483648.0", "2147483648.0", nullopt, INT64_C(2147483648), 2147483648.0, true},
        {"1e300", "1e+300", nullopt, nullopt, 1e300, true},
        {"true", "true", 1, 1, 1.0, true},
        {"false", "false", 0, 0, 0.0, false},
        {"[1]", nullopt, nullopt, nullopt, nullopt, nullopt},
        {"{}", nullopt, nullopt, nullopt, nullopt, nullopt},
    };
    for (const Case& c : cases) {
        const Json::Value v = member(c.json);
        EXPECT_EQ(convert(&jsonToText, v), c.text) << c.json;
        EXPECT_EQ(convert(&jsonToInt, v), c.i32) << c.json;
        EXPECT_EQ(convert(&jsonToInt64, v), c.i64) << c.json;
        EXPECT_EQ(convert(&jsonToReal, v), c.real) << c.json;
        EXPECT_EQ(convert(&jsonToBool, v), c.boolean) << c.json;
    }
}

TEST(FieldRules, AbsentMembersAndDefaults)
{
    Json::Value inner;
    inner["mac"] = "aa";
    inner["n"] = Json::nullValue;

    std::string out = "untouched";
    // An absent member makes getJsonString return false and leaves out unchanged. A null member
    // counts as present and yields "".
    EXPECT_FALSE(getJsonString("uniqueId", inner, out));
    EXPECT_EQ(out, "untouched");
    EXPECT_TRUE(getJsonString("mac", inner, out));
    EXPECT_EQ(out, "aa");
    EXPECT_TRUE(getJsonString("n", inner, out));
    EXPECT_EQ(out, "");

    FieldReader r(inner);
    // An absent member yields the given default; without one, it reads as null would, giving 0. A
    // present null ignores the default.
    EXPECT_TRUE(r.boolean("admin", true));      // absent: the handler's default
    EXPECT_EQ(r.toInt("pixelFormat"), 0);       // absent without one: as null
    EXPECT_EQ(r.toInt("n", 5), 0);              // null is not absent
    EXPECT_TRUE(r.array("urls").empty());
    // Absent and null members do not count as conversion failures.
    EXPECT_FALSE(r.failed());
}

TEST(FieldRules, ReaderRemembersTheFirstConversionError)
{
    Json::Value inner;
    inner["action"] = "1";
    inner["dx"] = Json::Value(Json::arrayValue);
    inner["urls"] = "not a list";
    FieldReader r(inner);
    // The string "1" fails the integer conversion. The later failure on "dx" does not replace it,
    // so failedField stays "action".
    r.toInt("action");
    r.real("dx");
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.failedField(), "action");
    // A member that is not an array reads as an empty list.
    EXPECT_TRUE(r.array("urls").empty());
}
