// Classes of the binding layer: constructors, fields, properties, methods, operators, references and errors.
#include "lua_test_state.h"

#include <stdexcept>

namespace {

// Exercises the class side of the binding layer with small C++ types whose effects can be seen
// from both languages. The fixture registers the types and the free functions around them in a
// fresh Lua state for each test; the tests then run script text and read results from the Lua
// stack or the kept error message. Counter tallies its own constructions and destructions, so
// object lifetime is checked along with values. Holder adds a nested object for reference tests,
// and Unbound is deliberately left unregistered.
struct Counter {
    // Every constructor adds one and the destructor takes one away. The namespace-scope
    // g_engineOwned holds the tally above zero for the whole run, so a test must compare with an
    // earlier reading, not with 0.
    static inline int live = 0;
    int value = 0;
    float scale = 1.0f;
    Counter() { ++live; }
    explicit Counter(int v)
        : value(v)
    {
        ++live;
    }
    Counter(int v, float s)
        : value(v)
        , scale(s)
    {
        ++live;
    }
    // Written out because an implicit copy would skip the increment while its destructor still
    // decremented, and the tally would drift downwards.
    Counter(const Counter& o)
        : value(o.value)
        , scale(o.scale)
    {
        ++live;
    }
    // Assignment creates no object, so the tally must stay as it is.
    Counter& operator=(const Counter&) = default;
    ~Counter() { --live; }

    int get() const { return value; }
    void set(int v) { value = v; }
    int add(int n)
    {
        value += n;
        return value;
    }
    int add(const Counter& o)
    {
        value += o.value;
        return value;
    }
    // For value 47 this gives tens 4 and ones 7. Neither parameter is passed by the script; both
    // come back as results.
    void split(int& tens, int& ones) const
    {
        tens = value / 10;
        ones = value % 10;
    }
};

struct Holder {
    Counter inner { 5 };
    int id = 9;
    // The reference points into this Holder, so it is valid only while the Holder lives.
    Counter& innerRef() { return inner; }
};

// Shared by all tests in the process and changed by bump. The check for 78 relies on the value
// still being 77 when that test starts.
Counter g_engineOwned(77);
Counter* engineCounter()
{
    return &g_engineOwned;
}
Counter* noCounter()
{
    return nullptr;
}
int valueOf(const Counter& c)
{
    return c.value;
}
void bump(Counter& c)
{
    ++c.value;
}
// As a free function bound as a method, it takes the object as parameter 1, which makes doubled
// parameter 2.
bool twice(const Counter& c, int& doubled)
{
    doubled = c.value * 2;
    return true;
}
// An out value of class type comes back as a new object.
int cloneOf(const Counter& c, Counter& copy)
{
    // A copy of the value, not a link: changing c afterwards must leave the returned object alone.
    copy = c;
    return 1;
}
// Provides a C++ exception thrown from inside a bound call, which must reach the script as a Lua
// error carrying this text.
void failIfNegative(Counter& c)
{
    if (c.value < 0)
        throw std::invalid_argument("negative counter");
}

// The Counter inside makes the destruction of an unreturnable result visible in the live tally.
struct Unbound {
    Counter inside { 1 };
};
Unbound makeUnbound()
{
    return {};
}

Counter plus(const Counter& a, const Counter& b)
{
    return Counter(a.value + b.value);
}
Counter times(const Counter& a, int k)
{
    return Counter(a.value * k);
}
// Lua falls back to the right operand's metamethod when the left one has none, and keeps the
// operands in written order. 4 * Counter(2) therefore arrives with the number first and needs this
// overload besides times.
Counter timesLeft(int k, const Counter& a)
{
    return Counter(a.value * k);
}
Counter negate(const Counter& a)
{
    return Counter(-a.value);
}
// Lua also answers ~= with this function, by negating its result.
bool same(const Counter& a, const Counter& b)
{
    return a.value == b.value;
}
bool less(const Counter& a, const Counter& b)
{
    return a.value < b.value;
}
bool lessEq(const Counter& a, const Counter& b)
{
    return a.value <= b.value;
}

class BindClasses : public LuaStateTest {
protected:
    // The base class has already opened the state and built m, so registration can start at once.
    BindClasses()
    {
        using AddInt = int (Counter::*)(int);
        using AddCounter = int (Counter::*)(const Counter&);
        // The casts are needed because the name add alone does not say which member function is
        // meant. Positions in out_values count the C++ parameters from 1 without the implicit
        // object: split uses 1 and 2, while the free function twice has its object at 1 and its
        // out value at 2.
        m.class_<Counter>("Counter")
            .ctor<>()
            .ctor<int>()
            .ctor<int, float>()
            .ctor<const Counter&>()
            .field("value", &Counter::value)
            .readonly("scale", &Counter::scale)
            .property("prop", &Counter::get, &Counter::set)
            .property("getOnly", &Counter::get)
            .def("add", static_cast<AddInt>(&Counter::add))
            .def("add", static_cast<AddCounter>(&Counter::add))
            .def("split", &Counter::split, luab::out_values<1, 2>())
            .def("twice", twice, luab::out_values<2>())
            .def("bump", bump)
            .def("failIfNegative", failIfNegative)
            .op(luab::Op::add, plus)
            .op(luab::Op::mul, times)
            .op(luab::Op::mul, timesLeft)
            .op(luab::Op::unm, negate)
            .op(luab::Op::eq, same)
            .op(luab::Op::lt, less)
            .op(luab::Op::le, lessEq);
        m.class_<Holder>("Holder")
            .ctor<>()
            .field("inner", &Holder::inner)
            .readonly("id", &Holder::id)
            .def("innerRef", &Holder::innerRef);
        // These become global functions. bump is registered here as well as on Counter, so scripts
        // can write both c:bump() and bump(c).
        m.def("engineCounter", engineCounter)
            .def("noCounter", noCounter)
            .def("valueOf", valueOf)
            .def("bump", bump)
            .def("cloneOf", cloneOf, luab::out_values<2>())
            .def("makeUnbound", makeUnbound);
    }
};

TEST_F(BindClasses, ConstructorsOverloadByArguments)
{
    struct Case {
        const char* expr;
        double value;
        double scale;
    };
    // The last row goes through the copy constructor: the scale of 2 shows that the whole object
    // was copied, not just its value.
    const Case cases[] = {
        { "Counter()", 0, 1 },
        { "Counter(4)", 4, 1 },
        { "Counter(4, 0.5)", 4, 0.5 },
        { "Counter(Counter(6, 2))", 6, 2 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(num(std::string("(") + c.expr + ").value"), c.value) << c.expr;
        EXPECT_EQ(num(std::string("(") + c.expr + ").scale"), c.scale) << c.expr;
    }
    // Uses run, since num would record a test failure for an error that is wanted here. The
    // message lists the signatures in the order they were registered.
    EXPECT_FALSE(run("return Counter('x')"));
    EXPECT_NE(error.find("Counter: no overload takes (string); expected () or (number) or (number, number) or "
                         "(Counter)"),
        std::string::npos)
        << error;
}

TEST_F(BindClasses, FieldsPropertiesAndReadOnlyMembers)
{
    // num puts "return " before its text, so several statements have to be wrapped in a function
    // that is called on the spot.
    EXPECT_EQ(num("(function() local c = Counter(1) c.value = 8 return c.value end)()"), 8);
    EXPECT_EQ(num("(function() local c = Counter(1) c.prop = 12 return c.value end)()"), 12);
    EXPECT_EQ(num("Counter(3).getOnly"), 3);
    // Reading an unknown member gives nil, while assigning to one is an error, as the table below
    // shows.
    EXPECT_TRUE(truth("Counter(3).missing == nil"));

    struct Case {
        const char* code;
        const char* message;
    };
    const Case errors[] = {
        { "Counter(1).scale = 2", "Counter.scale is read-only" },
        { "Counter(1).getOnly = 2", "Counter.getOnly is read-only" },
        { "Counter(1).missing = 2", "Counter: no member 'missing' to assign" },
        { "Counter(1).value = 'x'", "Counter.value: no overload takes (Counter, string); expected (Counter, number)" },
        { "Holder().id = 1", "Holder.id is read-only" },
    };
    for (const Case& c : errors) {
        EXPECT_FALSE(run(c.code)) << c.code;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << " gave: " << error;
    }
}

TEST_F(BindClasses, MethodsOverloadsAndOutValues)
{
    EXPECT_EQ(num("Counter(1):add(2)"), 3);
    EXPECT_EQ(num("Counter(1):add(Counter(5))"), 6);
    // run clears the stack first and leaves the results from index 1 up, so the stack top is the
    // number of results.
    ASSERT_TRUE(run("return Counter(47):split()"));
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 1), 4);
    EXPECT_EQ(lua_tonumber(L, 2), 7);
    ASSERT_TRUE(run("return Counter(21):twice()"));
    ASSERT_EQ(lua_gettop(L), 2);
    EXPECT_EQ(lua_tonumber(L, 2), 42);
    // A T& parameter changes the caller's object.
    EXPECT_EQ(num("(function() local c = Counter(1) c:bump() bump(c) return c.value end)()"), 3);
    EXPECT_EQ(num("valueOf(Counter(8))"), 8);
    // The call returns 1 and a copy holding 4, so 1 * 10 + 4 = 14. If the copy shared the original
    // object, the later c.value = 0 would make it 10.
    EXPECT_EQ(
        num("(function() local c = Counter(4) local ok, copy = cloneOf(c) c.value = 0 return ok * 10 + copy.value "
            "end)()"),
        14);

    // Lua arithmetic would accept '2' as a number; overload matching does not.
    EXPECT_FALSE(run("Counter(1):add('2')"));
    EXPECT_NE(error.find("Counter.add: no overload takes (Counter, string); expected (Counter, number) or "
                         "(Counter, Counter)"),
        std::string::npos)
        << error;
    // The wrong class, or a plain table, is rejected even where the method is called with a dot.
    EXPECT_FALSE(run("Counter.add = nil local h = Holder() return Counter(1).add(h, 1)"));
    // The error still names Counter.add, so the script's assignment of nil to Counter.add did not
    // take the method away from objects.
    EXPECT_NE(error.find("Counter.add: no overload takes (Holder, number)"), std::string::npos) << error;
    EXPECT_FALSE(run("return valueOf({})"));
    EXPECT_NE(error.find("valueOf: no overload takes (table); expected (Counter)"), std::string::npos) << error;
}

TEST_F(BindClasses, OperatorsOverloadByOperandTypes)
{
    EXPECT_EQ(num("(Counter(2) + Counter(3)).value"), 5);
    EXPECT_EQ(num("(Counter(2) * 4).value"), 8);
    EXPECT_EQ(num("(4 * Counter(2)).value"), 8);
    EXPECT_EQ(num("(-Counter(2)).value"), -2);
    // Two separate objects, equal only because the bound comparison looks at their values.
    EXPECT_TRUE(truth("Counter(2) == Counter(2)"));
    EXPECT_TRUE(truth("Counter(2) ~= Counter(3)"));
    EXPECT_TRUE(truth("Counter(2) < Counter(3)"));
    EXPECT_TRUE(truth("Counter(3) <= Counter(3)"));
    EXPECT_FALSE(truth("Counter(4) <= Counter(3)"));
    EXPECT_FALSE(run("return Counter(2) * 'a'"));
    EXPECT_NE(error.find("Counter.__mul: no overload takes (Counter, string)"), std::string::npos) << error;
}

TEST_F(BindClasses, ReferencesShareTheObject)
{
    // A field of class type and a method's reference result refer into the holder and keep it alive.
    EXPECT_EQ(num("(function() local h = Holder() h.inner.value = 11 return h.inner.value end)()"), 11);
    // The Holder is a temporary that only r can keep alive. The forced collections would destroy
    // it if the reference did not hold on to its owner.
    EXPECT_EQ(num("(function() local r = Holder():innerRef() collectgarbage() collectgarbage() r.value = 3 "
                  "return r.value end)()"),
        3);
    EXPECT_EQ(num("(function() local h = Holder() h:innerRef().value = 6 return h.inner.value end)()"), 6);
    // Assigning a class-type field copies the value in.
    EXPECT_EQ(num("(function() local h = Holder() local c = Counter(2) h.inner = c c.value = 9 "
                  "return h.inner.value end)()"),
        2);
    // A pointer result refers to the engine's object; a null pointer is nil.
    ASSERT_TRUE(run("bump(engineCounter())"));
    EXPECT_EQ(g_engineOwned.value, 78);
    EXPECT_TRUE(truth("noCounter() == nil"));
}

TEST_F(BindClasses, ObjectsAreDestroyedAndExceptionsBecomeErrors)
{
    // Taken before any script runs, so objects that already exist do not disturb the comparison at
    // the end.
    const int before = Counter::live;
    // Each round makes three objects: the two operands and their sum. All of them are garbage once
    // the loop ends.
    ASSERT_TRUE(run("for i = 1, 100 do local c = Counter(i) + Counter(1) end"));
    EXPECT_FALSE(run("local c = Counter(-1) c:failIfNegative()"));
    EXPECT_NE(error.find("Counter.failIfNegative: negative counter"), std::string::npos) << error;
    // A result of a class scripts do not know is an error too, and the result is still destroyed.
    EXPECT_FALSE(run("return makeUnbound()"));
    EXPECT_NE(error.find("makeUnbound: a C++ class without a Lua binding was returned"), std::string::npos) << error;
    // Script-owned objects are destroyed when Lua collects them, so a full collection must come
    // before the tally is compared.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(Counter::live, before);
    // Scripts cannot reach the metatable (and so cannot collect a live object by hand).
    EXPECT_EQ(str("getmetatable(Counter(1))"), "Counter");
}

} // namespace
