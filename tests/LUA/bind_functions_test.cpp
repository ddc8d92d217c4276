// Free functions, overloads, out values, conversions, enumerations and errors of the binding layer.
#include "lua_test_state.h"

#include <cmath>
#include <stdexcept>

namespace {

// Checks how the binding layer converts arguments and results, picks overloads and reports errors
// for free functions. Most functions here return their input or a label almost unchanged, so what
// a script gets back shows the conversion or the choice that was made. The fixture registers them
// in a fresh state for each test, and the tests evaluate Lua expressions and compare results or
// messages. One test adds further overloads after a script has already taken the function.
int32_t echoI32(int32_t v)
{
    return v;
}
uint32_t echoU32(uint32_t v)
{
    return v;
}
uint8_t echoU8(uint8_t v)
{
    return v;
}
int64_t echoI64(int64_t v)
{
    return v;
}
float echoF(float v)
{
    return v;
}
bool flip(bool b)
{
    return !b;
}
// std::string carries its length, so zero bytes inside the text survive the trip in both
// directions.
std::string shout(const std::string& s)
{
    return s + "!";
}
// Counts up to the first zero byte, as a plain C string has no other end mark.
size_t cLength(const char* s)
{
    return std::char_traits<char>::length(s);
}
const char* nullName()
{
    return nullptr;
}

// The overloads of this name differ only in parameters, and each returns a text naming its own, so
// the result tells which one was called.
const char* which(float)
{
    return "number";
}
const char* which(const char*)
{
    return "string";
}
const char* which(bool)
{
    return "boolean";
}
const char* which(float, float)
{
    return "two numbers";
}
const char* which(const std::string&, float)
{
    return "string, number";
}

// Out values come after the result, in parameter order.
bool divide(int a, int b, int& quotient, int& remainder)
{
    // Returns before either out value is written, so the script sees whatever the binding
    // initialised them to.
    if (b == 0)
        return false;
    quotient = a / b;
    remainder = a % b;
    return true;
}
// The out values sit at parameters 1 and 4 with the inputs between them. A script passes only a
// and b, so minMax(4, -2) returns -2 and 4.
void minMax(float& lo, float a, float b, float& hi)
{
    lo = std::fmin(a, b);
    hi = std::fmax(a, b);
}
// The binding supplies L, and the script's first argument goes to extra. topOf(10) finds one value
// on the stack and gives 1 + 10 = 11.
int topOf(lua_State* L, int extra)
{
    return lua_gettop(L) + extra;
}

int throwing(int v)
{
    if (v < 0)
        throw std::runtime_error("negative input");
    return v;
}

// Handles the Lua stack itself: it pushes its results and returns how many there are.
int rawPair(lua_State* L)
{
    lua_newtable(L);
    lua_pushnumber(L, 7);
    // Pops the 7 and stores it in the table just below, which leaves the table on top as the
    // result.
    lua_setfield(L, -2, "seven");
    return 1;
}

class BindFunctions : public LuaStateTest {
protected:
    BindFunctions()
    {
        // The enumeration includes a value above 32 bits and a negative one, so narrowing or loss
        // of sign would show.
        m.def("echoI32", echoI32)
            .def("echoU32", echoU32)
            .def("echoU8", echoU8)
            .def("echoI64", echoI64)
            .def("echoF", echoF)
            .def("flip", flip)
            .def("shout", shout)
            .def("cLength", cLength)
            .def("nullName", nullName)
            .def("divide", divide, luab::out_values<3, 4>())
            .def("minMax", minMax, luab::out_values<1, 4>())
            .def("topOf", topOf)
            .def("throwing", throwing)
            .def_raw("rawPair", rawPair)
            .enum_("Colour", { { "Red", 1 }, { "Big", 1LL << 40 }, { "Minus", -1 } });
        using Which1 = const char* (*)(float);
        using Which2 = const char* (*)(const char*);
        using Which3 = const char* (*)(bool);
        using Which4 = const char* (*)(float, float);
        using Which5 = const char* (*)(const std::string&, float);
        // An overloaded name has no single address, so each cast selects one function. The order
        // of registration is also the order in which error messages list the signatures.
        m.def("which", static_cast<Which1>(which))
            .def("which", static_cast<Which2>(which))
            .def("which", static_cast<Which3>(which))
            .def("which", static_cast<Which4>(which))
            .def("which", static_cast<Which5>(which));
    }
};

TEST_F(BindFunctions, IntegersWrapThroughInt64)
{
    struct Case {
        const char* fn;
        const char* arg;
        double expected;
    };
    // A number is cut towards zero to a 64-bit integer, and the low bits are then kept. 2^31
    // becomes -2147483648 as int32_t, and 2^32 + 200 becomes 200 as uint8_t. NaN, infinities and
    // values outside the 64-bit range give 0, which is why 2^63 yields 0 while -2^63 still fits.
    const Case cases[] = {
        { "echoI32", "-1", -1 },
        { "echoI32", "2^31", -2147483648.0 },
        { "echoI32", "2^32", 0 },
        { "echoI32", "2^32 + 5", 5 },
        { "echoI32", "-2^31 - 1", 2147483647.0 },
        { "echoI32", "3.9", 3 },
        { "echoI32", "-3.9", -3 },
        { "echoI32", "0/0", 0 },
        { "echoI32", "1e300", 0 },
        { "echoI32", "-1/0", 0 },
        { "echoU32", "-1", 4294967295.0 },
        { "echoU32", "2^31", 2147483648.0 },
        { "echoU32", "2^32", 0 },
        { "echoU32", "0/0", 0 },
        { "echoU32", "1e300", 0 },
        { "echoU8", "-1", 255 },
        { "echoU8", "256", 0 },
        { "echoU8", "2^32 + 200", 200 },
        { "echoU8", "0/0", 0 },
        { "echoI64", "2^62", 4611686018427387904.0 },
        { "echoI64", "2^63", 0 },
        { "echoI64", "-2^63", -9223372036854775808.0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(num(std::string(c.fn) + "(" + c.arg + ")"), c.expected) << c.fn << "(" << c.arg << ")";
}

TEST_F(BindFunctions, FloatsKeepSpecialValues)
{
    EXPECT_EQ(num("echoF(0.5)"), 0.5);
    // 1e300 is too large for a float and becomes infinity. isinf does not tell the sign, so that
    // is compared separately.
    EXPECT_TRUE(std::isinf(num("echoF(1e300)")) && num("echoF(1e300)") > 0);
    EXPECT_TRUE(std::isinf(num("echoF(-1e300)")) && num("echoF(-1e300)") < 0);
    // NaN is the one number that differs from itself, so inequality proves it came through.
    EXPECT_TRUE(truth("echoF(0/0) ~= echoF(0/0)"));
}

TEST_F(BindFunctions, StringsAndBooleans)
{
    // The doubled backslash leaves the escape for Lua to read. The explicit length of 4 is needed
    // because a std::string built from the literal alone would end after 'a'.
    EXPECT_EQ(str("shout('a\\0b')"), std::string("a\0b!", 4));
    EXPECT_EQ(num("cLength('hello')"), 5);
    EXPECT_TRUE(truth("nullName() == nil"));
    EXPECT_TRUE(truth("flip(false)"));
    EXPECT_FALSE(truth("flip(true)"));
}

TEST_F(BindFunctions, OverloadsResolveByCountAndType)
{
    struct Case {
        const char* call;
        const char* expected;
    };
    // '1' must reach the string overload although Lua could convert it to a number.
    const Case cases[] = {
        { "which(1)", "number" },
        { "which('1')", "string" },
        { "which(true)", "boolean" },
        { "which(1, 2)", "two numbers" },
        { "which('a', 2)", "string, number" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.call), c.expected) << c.call;
}

// A script that took a bound function before more overloads were bound calls them all through it, and each
// keeps its own checks.
TEST_F(BindFunctions, OverloadsBoundLaterReachAFunctionTakenBefore)
{
    using Which1 = const char* (*)(float);
    using Which2 = const char* (*)(const char*);
    m.def("late", static_cast<Which1>(which));
    // Keeps the function value itself in a second global, so later calls do not look up the name
    // late again.
    ASSERT_TRUE(run("taken = late"));
    EXPECT_EQ(str("taken(1)"), "number");
    // Adds to the existing function: taken must gain the string overload without losing the number
    // one.
    m.def("late", static_cast<Which2>(which));
    EXPECT_EQ(str("taken('a')"), "string");
    EXPECT_EQ(str("taken(2)"), "number");
    EXPECT_FALSE(run("return taken(true)"));
    EXPECT_NE(error.find("late: no overload takes (boolean); expected (number) or (string)"), std::string::npos)
        << error;
}

TEST_F(BindFunctions, OutValuesFollowTheResult)
{
    ASSERT_TRUE(run("return divide(17, 5)"));
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_EQ(lua_tonumber(L, 2), 3);
    EXPECT_EQ(lua_tonumber(L, 3), 2);
    // A failing call still returns its value-initialised out values.
    ASSERT_TRUE(run("return divide(1, 0)"));
    // The count stays at three, so a script can always unpack the same number of results.
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_EQ(lua_tonumber(L, 2), 0);
    // A void function returns only its out values; out values may come before and after the inputs.
    ASSERT_TRUE(run("return minMax(4, -2)"));
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), -2);
    EXPECT_EQ(lua_tonumber(L, 2), 4);
    // Out values are not part of the script's argument list, so passing placeholders for them
    // makes too many arguments.
    EXPECT_FALSE(run("return divide(17, 5, 0, 0)"));
}

TEST_F(BindFunctions, StateParameterTakesNoArgument)
{
    EXPECT_EQ(num("topOf(10)"), 11);
    // L is an undefined global in the script and so a nil argument. Two arguments do not fit a
    // function that takes one from the script.
    EXPECT_FALSE(run("return topOf(L, 10)"));
}

TEST_F(BindFunctions, RawFunctionsAndEnumerations)
{
    EXPECT_EQ(num("rawPair().seven"), 7);
    EXPECT_EQ(num("Colour.Red"), 1);
    // 2^40 is held exactly by a Lua number, so comparing for equality is sound.
    EXPECT_EQ(num("Colour.Big"), 1099511627776.0);
    EXPECT_EQ(num("Colour.Minus"), -1);
}

TEST_F(BindFunctions, WrongArgumentsAreLuaErrors)
{
    struct Case {
        const char* call;
        const char* message;
    };
    // Matching goes by the actual Lua type: '5' is no number, 0 is no boolean and 5 is no string.
    // The last row matches its overload and fails inside the function instead.
    const Case cases[] = {
        { "echoI32('5')", "echoI32: no overload takes (string); expected (number)" },
        { "echoI32()", "echoI32: no overload takes (); expected (number)" },
        { "echoI32(1, 2)", "echoI32: no overload takes (number, number)" },
        { "flip(0)", "flip: no overload takes (number); expected (boolean)" },
        { "shout(5)", "shout: no overload takes (number); expected (string)" },
        { "echoU8(nil)", "echoU8: no overload takes (nil)" },
        { "which({})", "which: no overload takes (table); expected (number) or (string) or (boolean) or" },
        { "throwing(-1)", "throwing: negative input" },
    };
    for (const Case& c : cases) {
        // The script catches the error with pcall, so run itself succeeds and leaves false and the
        // message at indexes 1 and 2.
        ASSERT_TRUE(run(std::string("local ok, e = pcall(function() return ") + c.call + " end) return ok, e"));
        EXPECT_FALSE(lua_toboolean(L, 1)) << c.call;
        // lua_tostring gives null for a value that is neither string nor number, and a std::string
        // must not be built from null.
        const std::string message = lua_tostring(L, 2) ? lua_tostring(L, 2) : "";
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << " gave: " << message;
    }
    // The state stays usable after errors.
    EXPECT_EQ(num("throwing(4)"), 4);
}

} // namespace
