// Our Lua 5.1 binding layer: free functions, classes, operators and enumerations exposed to scripts.
// Everything runs on the thread that owns the lua_State.
//
// Argument matching is strict, by Lua type:
//  - bool takes a Lua boolean only; numbers (every integer type, float, double, enums) a Lua number only;
//    const char* and std::string a Lua string only; a registered class a userdata of exactly that class.
//  - Integers convert through int64 and wrap to the target width (-1 for a uint32_t is 4294967295, 2^32 is 0,
//    2^31 for an int32_t is -2147483648). NaN, infinities and numbers outside the int64 range become 0.
//    A double outside the float range becomes an infinity of its sign when a float is asked for.
//  - lua_State* as a parameter receives the calling state and takes no Lua argument. A bound function must not
//    raise a Lua error itself (the jump would skip the binding's own C++ objects): def_raw is for such functions.
//  - Results: the function's result (unless void), then the out values in order. A class returned by value
//    becomes a new userdata; a reference or pointer result refers to the object (nil for a null pointer); a
//    reference returned by a method keeps the object it came from alive.
// A call that matches no overload, a wrong class, an assignment to a read-only member or a C++ exception from a
// bound function is a Lua error naming the function; the error is raised only after every C++ object of the
// call is destroyed.
#pragma once

#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <limits>
#include <lua.hpp>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace luab {

// Marks C++ parameters (1-based positions) as out values: the Lua caller does not pass them; each is
// value-initialised, passed by (non-const) reference, and returned after the function's result, in order.
// For a member function bound with Class::def, positions count the member function's own parameters.
template <int... Positions> struct out_values { };

template <class T> class Class;

enum class Op { add, sub, mul, div, eq, unm, lt, le };

namespace detail {

constexpr int kNoMatch = -1; // the arguments do not fit this overload; nothing was pushed
constexpr int kFailed = -2; // the call failed; the message is on top of the stack

// ---- numbers

inline int64_t toInt64(lua_Number d)
{
    // The upper bound 2^63 itself is outside int64; NaN fails both comparisons.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        return 0;
    return static_cast<int64_t>(d);
}

template <class I> I toInteger(lua_Number d)
{
    using U = std::make_unsigned_t<I>;
    return static_cast<I>(static_cast<U>(static_cast<uint64_t>(toInt64(d))));
}

inline float toFloat(lua_Number d)
{
    // One test on the common path; NaN fails it and converts as itself.
    if (!(std::fabs(d) > FLT_MAX)) [[likely]]
        return static_cast<float>(d);
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

template <class V> V toNumber(lua_Number d)
{
    if constexpr (std::is_same_v<V, float>)
        return toFloat(d);
    else if constexpr (std::is_floating_point_v<V>)
        return static_cast<V>(d);
    else
        return toInteger<V>(d);
}

// ---- boxed objects: every class userdata starts with a Box

struct Box {
    void* ptr; // the object, null once destroyed
    void (*destroy)(void*); // null for a reference to an object owned elsewhere
};

template <class T> struct ClassTag {
    static inline char id; // its address keys the class's metatable in the registry
    static inline std::string name; // for messages; set when the class is registered
};

// Pushes T's metatable; false (nothing pushed) when T is not registered in this state.
template <class T> bool pushMetatable(lua_State* L)
{
    lua_pushlightuserdata(L, &ClassTag<T>::id);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

template <class T> [[noreturn]] void throwNotRegistered()
{
    throw std::logic_error("a C++ class without a Lua binding was returned"
        + (ClassTag<T>::name.empty() ? std::string() : " (" + ClassTag<T>::name + ")"));
}

// The T held by the userdata at idx, or null when it is no live T.
template <class T> T* toObject(lua_State* L, int idx)
{
    if (lua_type(L, idx) != LUA_TUSERDATA || !lua_getmetatable(L, idx))
        return nullptr;
    lua_pushlightuserdata(L, &ClassTag<T>::id);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same ? static_cast<T*>(static_cast<Box*>(lua_touserdata(L, idx))->ptr) : nullptr;
}

// Pushes a new userdata owning a T built from args.
template <class T, class... Args> T* pushNew(lua_State* L, Args&&... args)
{
    if (!pushMetatable<T>(L))
        throwNotRegistered<T>();
    // Lua aligns userdata for doubles and pointers only; over-allocate to align T ourselves.
    void* mem = lua_newuserdata(L, sizeof(Box) + sizeof(T) + alignof(T));
    Box* box = static_cast<Box*>(mem);
    box->ptr = nullptr;
    box->destroy = nullptr;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
    void* raw = static_cast<char*>(mem) + sizeof(Box);
    std::size_t space = sizeof(T) + alignof(T);
    std::align(alignof(T), sizeof(T), raw, space);
    T* obj = new (raw) T(std::forward<Args>(args)...); // a throw leaves an empty box for the collector
    box->ptr = obj;
    box->destroy = [](void* p) { static_cast<T*>(p)->~T(); };
    return obj;
}

// Pushes a userdata referring to obj; ownerIdx (0: none) names a stack value kept alive as long as the reference.
template <class T> void pushRef(lua_State* L, T* obj, int ownerIdx)
{
    if (!obj) {
        lua_pushnil(L);
        return;
    }
    if (ownerIdx < 0)
        ownerIdx = lua_gettop(L) + ownerIdx + 1;
    if (!pushMetatable<T>(L))
        throwNotRegistered<T>();
    Box* box = static_cast<Box*>(lua_newuserdata(L, sizeof(Box)));
    box->ptr = const_cast<void*>(static_cast<const void*>(obj));
    box->destroy = nullptr;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
    if (ownerIdx > 0) {
        lua_createtable(L, 1, 0);
        lua_pushvalue(L, ownerIdx);
        lua_rawseti(L, -2, 1);
        lua_setfenv(L, -2);
    }
}

inline int gcBox(lua_State* L)
{
    Box* box = static_cast<Box*>(lua_touserdata(L, 1));
    if (box && box->destroy) {
        auto destroy = box->destroy;
        void* p = box->ptr;
        box->destroy = nullptr;
        box->ptr = nullptr;
        destroy(p);
    }
    return 0;
}

// ---- argument kinds

template <class V> constexpr bool isNumber = std::is_arithmetic_v<V> && !std::is_same_v<V, bool>;
template <class V> constexpr bool isString = std::is_same_v<V, std::string>;
template <class V> constexpr bool isCString = std::is_same_v<V, const char*> || std::is_same_v<V, char*>;
template <class A> constexpr bool isStateParam = std::is_same_v<std::remove_cv_t<A>, lua_State*>;

template <class A> using Bare = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<A>>>;

template <class A> std::string luaTypeName()
{
    using V = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<V, bool>)
        return "boolean";
    else if constexpr (isNumber<V> || std::is_enum_v<V>)
        return "number";
    else if constexpr (isString<V> || isCString<V>)
        return "string";
    else
        return ClassTag<Bare<A>>::name.empty() ? "userdata" : ClassTag<Bare<A>>::name;
}

// A registered class: by value, reference or pointer.
template <class A> struct Arg {
    using U = Bare<A>;
    using holder = U*;
    static bool check(lua_State* L, int i) { return toObject<U>(L, i) != nullptr; }
    static holder get(lua_State* L, int i) { return static_cast<U*>(static_cast<Box*>(lua_touserdata(L, i))->ptr); }
    static A pass(holder h)
    {
        if constexpr (std::is_pointer_v<A>)
            return h;
        else
            return *h;
    }
};

template <class A>
requires(isNumber<std::remove_cvref_t<A>> || std::is_enum_v<std::remove_cvref_t<A>>) struct Arg<A> {
    using V = std::remove_cvref_t<A>;
    using holder = V;
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }
    static holder get(lua_State* L, int i)
    {
        if constexpr (std::is_enum_v<V>)
            return static_cast<V>(toNumber<std::underlying_type_t<V>>(lua_tonumber(L, i)));
        else
            return toNumber<V>(lua_tonumber(L, i));
    }
    static const V& pass(const holder& h) { return h; }
};

template <class A>
requires std::is_same_v < std::remove_cvref_t<A>,
bool > struct Arg<A> {
    using holder = bool;
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TBOOLEAN; }
    static holder get(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
    static bool pass(holder h) { return h; }
};

template <class A>
requires isCString<std::remove_cv_t<A>>
struct Arg<A> {
    using holder = const char*;
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static holder get(lua_State* L, int i) { return lua_tostring(L, i); }
    static holder pass(holder h) { return h; }
};

template <class A>
requires(isString<std::remove_cvref_t<A>> && !std::is_same_v<A, std::string&>) struct Arg<A> {
    using holder = std::string;
    static bool check(lua_State* L, int i) { return lua_type(L, i) == LUA_TSTRING; }
    static holder get(lua_State* L, int i)
    {
        std::size_t len = 0;
        const char* s = lua_tolstring(L, i, &len);
        return std::string(s, len);
    }
    static const std::string& pass(const holder& h) { return h; }
};

// ---- results

// Pushes a result of declared type R; returns how many values were pushed.
template <class R> int pushResult(lua_State* L, R&& r, int ownerIdx)
{
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, bool>)
        lua_pushboolean(L, r ? 1 : 0);
    else if constexpr (std::is_enum_v<V>)
        lua_pushnumber(L, static_cast<lua_Number>(static_cast<std::underlying_type_t<V>>(r)));
    else if constexpr (isNumber<V>)
        lua_pushnumber(L, static_cast<lua_Number>(r));
    else if constexpr (isCString<V>) {
        if (r)
            lua_pushstring(L, r);
        else
            lua_pushnil(L);
    } else if constexpr (isString<V>)
        lua_pushlstring(L, r.data(), r.size());
    else if constexpr (std::is_pointer_v<V>)
        pushRef<std::remove_cv_t<std::remove_pointer_t<V>>>(L, r, ownerIdx);
    else if constexpr (std::is_lvalue_reference_v<R>)
        pushRef<V>(L, &r, ownerIdx);
    else
        pushNew<V>(L, std::move(r));
    return 1;
}

// ---- parameter layout: which C++ parameters come from Lua, which are out values, which get the state

template <int... P> constexpr bool isOutPos([[maybe_unused]] std::size_t i)
{
    return ((static_cast<int>(i) + 1 == P) || ... || false);
}

template <class Outs, class... A> struct Layout;
template <int... P, class... A> struct Layout<out_values<P...>, A...> {
    static constexpr std::size_t n = sizeof...(A);
    static_assert(((P >= 1 && P <= static_cast<int>(n)) && ... && true), "out_values position out of range");
    static constexpr std::array<bool, n> state { isStateParam<A>... };
    static constexpr std::array<bool, n> out = [] {
        std::array<bool, n> r {};
        for (std::size_t i = 0; i < n; ++i)
            r[i] = isOutPos<P...>(i);
        return r;
    }();
    static constexpr std::array<int, n> luaIndex = [] {
        std::array<int, n> r {};
        int k = 1;
        for (std::size_t i = 0; i < n; ++i) {
            r[i] = k;
            if (!state[i] && !out[i])
                ++k;
        }
        return r;
    }();
    static constexpr int luaArgs = [] {
        int k = 0;
        for (std::size_t i = 0; i < n; ++i)
            k += (!state[i] && !out[i]) ? 1 : 0;
        return k;
    }();
};

template <class A, bool Out, bool State> struct Param {
    using holder = typename Arg<A>::holder;
    static bool check(lua_State* L, int i) { return Arg<A>::check(L, i); }
    static holder get(lua_State* L, int i) { return Arg<A>::get(L, i); }
    static decltype(auto) pass(holder& h) { return Arg<A>::pass(h); }
};
template <class A, bool State> struct Param<A, true, State> {
    static_assert(std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>,
        "an out value must be a non-const reference parameter");
    using holder = std::remove_cvref_t<A>;
    static bool check(lua_State*, int) { return true; }
    static holder get(lua_State*, int) { return holder {}; }
    static holder& pass(holder& h) { return h; }
};
template <class A> struct Param<A, false, true> {
    using holder = lua_State*;
    static bool check(lua_State*, int) { return true; }
    static holder get(lua_State* L, int) { return L; }
    static holder pass(holder h) { return h; }
};

template <class... A> struct TypeList { };

// Always inlined: into the entry of a name's first overload and into each overload's call for dispatch.
template <class R, class Outs, class Fn, class... A, std::size_t... I>
[[gnu::always_inline]] inline int invoke(
    lua_State* L, const Fn& fn, bool method, TypeList<A...>, std::index_sequence<I...>)
{
    using Lay = Layout<Outs, A...>;
    using Params = std::tuple<Param<A, Lay::out[I], Lay::state[I]>...>;
    if (lua_gettop(L) != Lay::luaArgs)
        return kNoMatch;
    if (!(std::tuple_element_t<I, Params>::check(L, Lay::luaIndex[I]) && ... && true))
        return kNoMatch;
    try {
        std::tuple<typename std::tuple_element_t<I, Params>::holder...> h { std::tuple_element_t<I, Params>::get(
            L, Lay::luaIndex[I])... };
        int n = 0;
        if constexpr (std::is_void_v<R>)
            std::invoke(fn, std::tuple_element_t<I, Params>::pass(std::get<I>(h))...);
        else
            n += pushResult<R>(
                L, std::invoke(fn, std::tuple_element_t<I, Params>::pass(std::get<I>(h))...), method ? 1 : 0);
        (
            [&] {
                if constexpr (Lay::out[I]) {
                    using H = typename std::tuple_element_t<I, Params>::holder;
                    n += pushResult<H>(L, std::move(std::get<I>(h)), 0);
                }
            }(),
            ...);
        return n;
    } catch (const std::exception& e) {
        lua_pushstring(L, e.what());
    } catch (...) {
        lua_pushstring(L, "unknown C++ exception");
    }
    return kFailed;
}

// ---- overload sets

struct Overload {
    int (*call)(lua_State*, const void* fn);
    lua_CFunction entry; // the C function of a set whose first overload this is (enterFirst)
    alignas(std::max_align_t) unsigned char fn[32];
    std::string signature; // "(number, number)"
};

struct OverloadSet {
    std::string name; // as scripts see it: "sqrt", "vector3.len"
    std::vector<Overload> list;
};

template <class R, class Outs, class Fn, bool Method, class... A> int enterFirst(lua_State* L);

template <class R, class Outs, class Fn, class... A> Overload makeOverload(const Fn& fn, bool method, TypeList<A...>)
{
    static_assert(
        sizeof(Fn) <= sizeof(Overload::fn) && std::is_trivially_copyable_v<Fn> && std::is_trivially_destructible_v<Fn>);
    Overload o;
    new (o.fn) Fn(fn);
    if (method) {
        o.call = [](lua_State* L, const void* f) {
            return invoke<R, Outs>(
                L, *static_cast<const Fn*>(f), true, TypeList<A...> {}, std::index_sequence_for<A...> {});
        };
        o.entry = enterFirst<R, Outs, Fn, true, A...>;
    } else {
        o.call = [](lua_State* L, const void* f) {
            return invoke<R, Outs>(
                L, *static_cast<const Fn*>(f), false, TypeList<A...> {}, std::index_sequence_for<A...> {});
        };
        o.entry = enterFirst<R, Outs, Fn, false, A...>;
    }
    using Lay = Layout<Outs, A...>;
    const std::string names[] = { luaTypeName<A>()..., "" };
    o.signature = "(";
    bool first = true;
    for (std::size_t i = 0; i < sizeof...(A); ++i) {
        if (Lay::state[i] || Lay::out[i])
            continue;
        o.signature += (first ? "" : ", ") + names[i];
        first = false;
    }
    o.signature += ")";
    return o;
}

// The Lua type of the value at idx, or its class name for one of our userdata.
inline void addTypeName(lua_State* L, luaL_Buffer* b, int idx)
{
    if (lua_type(L, idx) == LUA_TUSERDATA && lua_getmetatable(L, idx)) {
        lua_getfield(L, -1, "__name");
        const bool named = lua_type(L, -1) == LUA_TSTRING;
        const char* name = named ? lua_tostring(L, -1) : nullptr;
        if (named) {
            luaL_addstring(b, name);
            lua_pop(L, 2);
            return;
        }
        lua_pop(L, 2);
    }
    luaL_addstring(b, luaL_typename(L, idx));
}

inline void pushNoMatch(lua_State* L, const OverloadSet& set)
{
    const int top = lua_gettop(L);
    // Room for the buffer's own stack use and the metatable look-ups.
    luaL_checkstack(L, 8, "argument list");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addstring(&b, set.name.c_str());
    luaL_addstring(&b, ": no overload takes (");
    for (int i = 1; i <= top; ++i) {
        if (i > 1)
            luaL_addstring(&b, ", ");
        addTypeName(L, &b, i);
    }
    luaL_addstring(&b, "); expected ");
    for (std::size_t i = 0; i < set.list.size(); ++i) {
        if (i > 0)
            luaL_addstring(&b, " or ");
        luaL_addstring(&b, set.list[i].signature.c_str());
    }
    luaL_pushresult(&b);
}

// Raises the error of a call to set that ended on kNoMatch (after every overload) or kFailed (its message on top).
// Nothing with a destructor lives in this frame when lua_error jumps.
[[gnu::noinline, gnu::cold]] inline int raiseCallError(lua_State* L, const OverloadSet& set, int failure)
{
    if (failure == kFailed)
        lua_pushfstring(L, "%s: %s", set.name.c_str(), lua_tostring(L, -1));
    else
        pushNoMatch(L, set);
    return lua_error(L);
}

// The C function behind every bound name with overloads.
[[gnu::noinline]] inline int dispatch(lua_State* L)
{
    const OverloadSet* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    for (const Overload& o : set->list) {
        const int n = o.call(L, o.fn);
        if (n >= 0)
            return n;
        if (n == kFailed)
            return raiseCallError(L, *set, kFailed);
    }
    return raiseCallError(L, *set, kNoMatch);
}

// The C function of a bound name, made for its first overload: while that is the only one, it is called directly
// (the same checks, without the overload loop and its indirect calls); once others are added, dispatch decides.
template <class R, class Outs, class Fn, bool Method, class... A> int enterFirst(lua_State* L)
{
    const OverloadSet* set = static_cast<const OverloadSet*>(lua_touserdata(L, lua_upvalueindex(1)));
    if (set->list.size() != 1)
        return dispatch(L);
    const int n = invoke<R, Outs>(L, *static_cast<const Fn*>(static_cast<const void*>(set->list.front().fn)), Method,
        TypeList<A...> {}, std::index_sequence_for<A...> {});
    return n >= 0 ? n : raiseCallError(L, *set, n);
}

// The class table's __call: drops the class table, then dispatches to the constructors.
inline int construct(lua_State* L)
{
    lua_remove(L, 1);
    return dispatch(L);
}

// Lua 5.1 passes the operand twice to __unm.
inline int unaryDispatch(lua_State* L)
{
    lua_settop(L, 1);
    return dispatch(L);
}

inline int gcOverloadSet(lua_State* L)
{
    static_cast<OverloadSet*>(lua_touserdata(L, 1))->~OverloadSet();
    return 0;
}

// Adds o to the set registered under key. For a new set, pushes a closure of entry (null: o's own entry) over it
// and returns true; otherwise pushes nothing (the closure already in place sees the new overload).
inline bool addOverload(
    lua_State* L, const std::string& key, const std::string& name, Overload&& o, lua_CFunction entry = nullptr)
{
    if (!entry)
        entry = o.entry;
    lua_getfield(L, LUA_REGISTRYINDEX, "luab.sets");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, "luab.sets");
    }
    lua_getfield(L, -1, key.c_str());
    if (!lua_isnil(L, -1)) {
        static_cast<OverloadSet*>(lua_touserdata(L, -1))->list.push_back(std::move(o));
        lua_pop(L, 2);
        return false;
    }
    lua_pop(L, 1);
    void* mem = lua_newuserdata(L, sizeof(OverloadSet));
    OverloadSet* set = new (mem) OverloadSet { name, {} };
    set->list.push_back(std::move(o));
    if (luaL_newmetatable(L, "luab.OverloadSet")) {
        lua_pushcfunction(L, gcOverloadSet);
        lua_setfield(L, -2, "__gc");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, key.c_str());
    lua_pushcclosure(L, entry, 1);
    lua_remove(L, -2);
    return true;
}

// ---- callable traits: the Lua-visible parameter list of a function, member function or lambda

template <class F> struct FnTraits;
template <class R, class... A> struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Params = TypeList<A...>;
    static constexpr int shift = 0;
};
template <class R, class... A> struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> { };
template <class R, class C, class... A> struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Params = TypeList<C&, A...>;
    static constexpr int shift = 1;
};
template <class R, class C, class... A> struct FnTraits<R (C::*)(A...) const> {
    using Ret = R;
    using Params = TypeList<const C&, A...>;
    static constexpr int shift = 1;
};
template <class R, class C, class... A> struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> { };
template <class R, class C, class... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...) const> { };
template <class L>
requires requires
{
    &L::operator();
}
struct FnTraits<L> {
    using Ret = typename FnTraits<decltype(&L::operator())>::Ret;
    template <class> struct Drop;
    template <class C, class... A> struct Drop<TypeList<C, A...>> {
        using type = TypeList<A...>;
    };
    using Params = typename Drop<typename FnTraits<decltype(&L::operator())>::Params>::type;
    static constexpr int shift = 0;
};

template <int Shift, class Outs> struct ShiftOuts;
template <int Shift, int... P> struct ShiftOuts<Shift, out_values<P...>> {
    using type = out_values<(P + Shift)...>;
};

template <class F, class Outs> Overload makeCallable(const F& fn, bool method)
{
    using Tr = FnTraits<F>;
    return makeOverload<typename Tr::Ret, typename ShiftOuts<Tr::shift, Outs>::type>(
        fn, method, typename Tr::Params {});
}

} // namespace detail

class Module { // binds into the global table of L
public:
    explicit Module(lua_State* L)
        : L_(L)
    { }
    lua_State* state() const { return L_; }

    // Free function (plain function pointer). Binding a name again adds an overload; a call picks the first
    // overload (in binding order) whose parameter count and types match the Lua arguments.
    template <class R, class... A> Module& def(const char* name, R (*fn)(A...))
    {
        return def(name, fn, out_values<> {});
    }
    template <class R, class... A, int... P> Module& def(const char* name, R (*fn)(A...), out_values<P...>)
    {
        auto o = detail::makeOverload<R, out_values<P...>>(fn, false, detail::TypeList<A...> {});
        if (detail::addOverload(L_, std::string("G:") + name, name, std::move(o)))
            lua_setglobal(L_, name);
        return *this;
    }
    // A raw C function, for the few functions that build Lua tables themselves.
    Module& def_raw(const char* name, lua_CFunction fn)
    {
        lua_pushcfunction(L_, fn);
        lua_setglobal(L_, name);
        return *this;
    }
    // An enumeration: a global table of name -> integer.
    Module& enum_(const char* table, std::initializer_list<std::pair<const char*, long long>> values)
    {
        lua_createtable(L_, 0, static_cast<int>(values.size()));
        for (const auto& [key, value] : values) {
            lua_pushnumber(L_, static_cast<lua_Number>(value));
            lua_setfield(L_, -2, key);
        }
        lua_setglobal(L_, table);
        return *this;
    }
    template <class T> Class<T> class_(const char* name);

private:
    lua_State* L_;
};

namespace detail {

// A class's __index: methods first, then property getters; nil for other names.
inline int indexMember(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (!lua_isnil(L, -1))
        return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_isnil(L, -1))
        return 1;
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// A class's __newindex: the property setter; false marks a read-only member.
inline int newindexMember(lua_State* L)
{
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : luaL_typename(L, 2);
    if (lua_isnil(L, -1))
        return luaL_error(L, "%s: no member '%s' to assign", lua_tostring(L, lua_upvalueindex(2)), key);
    if (lua_type(L, -1) == LUA_TBOOLEAN)
        return luaL_error(L, "%s.%s is read-only", lua_tostring(L, lua_upvalueindex(2)), key);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 3);
    lua_call(L, 2, 0);
    return 0;
}

inline const char* metamethodName(Op o)
{
    switch (o) {
    case Op::add:
        return "__add";
    case Op::sub:
        return "__sub";
    case Op::mul:
        return "__mul";
    case Op::div:
        return "__div";
    case Op::eq:
        return "__eq";
    case Op::unm:
        return "__unm";
    case Op::lt:
        return "__lt";
    case Op::le:
        return "__le";
    }
    return "__add";
}

} // namespace detail

// T is a value class held by value in Lua userdata (or a reference to an engine-owned T). Registering the same T
// again in a state extends its binding.
template <class T> class Class {
public:
    Class(lua_State* L, const char* name)
        : L_(L)
        , name_(name)
    {
        if (detail::pushMetatable<T>(L)) {
            lua_pop(L, 1);
            return;
        }
        detail::ClassTag<T>::name = name;
        lua_newtable(L); // the metatable of every T userdata
        lua_pushlightuserdata(L, &detail::ClassTag<T>::id);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__name");
        // Scripts never reach the metatable, so they cannot call __gc on a live object.
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__metatable");
        lua_pushcfunction(L, detail::gcBox);
        lua_setfield(L, -2, "__gc");
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "__methods");
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -4, "__getters");
        lua_pushcclosure(L, detail::indexMember, 2);
        lua_setfield(L, -2, "__index");
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "__setters");
        lua_pushstring(L, name);
        lua_pushcclosure(L, detail::newindexMember, 2);
        lua_setfield(L, -2, "__newindex");
        lua_pop(L, 1);
        // The global class table; calling it constructs.
        lua_newtable(L);
        lua_newtable(L);
        lua_setmetatable(L, -2);
        lua_setglobal(L, name);
    }

    template <class... A> Class& ctor() // overloadable: Vec3(), Vec3(x,y,z), Vec3(v)
    {
        // Brace initialisation for aggregates (such as a plain colour record), which some compilers cannot
        // build with parentheses.
        auto make = [](A... a) -> T {
            if constexpr (std::is_constructible_v<T, A...>)
                return T(static_cast<A>(a)...);
            else
                return T { static_cast<A>(a)... };
        };
        addConstructor(detail::makeCallable<decltype(make), out_values<>>(make, false));
        return *this;
    }
    // A constructor from a free function returning T (for a T that lacks the constructor scripts need).
    template <class F>
    requires std::is_same_v<std::remove_cvref_t<typename detail::FnTraits<F>::Ret>, T> Class& ctor(F factory)
    {
        addConstructor(detail::makeCallable<F, out_values<>>(factory, false));
        return *this;
    }
    template <class M> Class& field(const char* name, M T::*member)
    {
        return addField<M, T>(name, member);
    } // read-write
    // A field declared in a base class of T.
    template <class M, class B>
    requires(std::is_base_of_v<B, T> && !std::is_same_v<B, T>) Class& field(const char* name, M B::*member)
    {
        return addField<M, B>(name, member);
    }
    template <class M> Class& readonly(const char* name, M T::*member) // assigning it is a Lua error
    {
        return addReadonly<M, T>(name, member);
    }
    template <class M, class B>
    requires(std::is_base_of_v<B, T> && !std::is_same_v<B, T>) Class& readonly(const char* name, M B::*member)
    {
        return addReadonly<M, B>(name, member);
    }
    template <class G, class S> Class& property(const char* name, G getter, S setter) // member functions
    {
        addMember("__getters", name, detail::makeCallable<G, out_values<>>(getter, true));
        addMember("__setters", name, detail::makeCallable<S, out_values<>>(setter, true));
        return *this;
    }
    template <class G> Class& property(const char* name, G getter) // read-only property
    {
        addMember("__getters", name, detail::makeCallable<G, out_values<>>(getter, true));
        markReadOnly(name);
        return *this;
    }
    // Member function, or free function whose first parameter is T&/const T&/T*; overloadable.
    template <class F> Class& def(const char* name, F fn) { return def(name, fn, out_values<> {}); }
    template <class F, int... P> Class& def(const char* name, F fn, out_values<P...>)
    {
        addMember("__methods", name, detail::makeCallable<F, out_values<P...>>(fn, true));
        return *this;
    }
    // Operator metamethod from a free function; overloadable (e.g. mul: (T,float), (float,T), (T,T)).
    template <class F> Class& op(Op o, F freeFn)
    {
        const char* event = detail::metamethodName(o);
        if (detail::addOverload(L_, "O:" + name_ + ":" + event, name_ + "." + event,
                detail::makeCallable<F, out_values<>>(freeFn, false), o == Op::unm ? detail::unaryDispatch : nullptr)) {
            detail::pushMetatable<T>(L_);
            lua_insert(L_, -2);
            lua_setfield(L_, -2, event);
            lua_pop(L_, 1);
        }
        return *this;
    }

private:
    void addConstructor(detail::Overload&& o)
    {
        if (!detail::addOverload(L_, "K:" + name_, name_, std::move(o), detail::construct))
            return;
        lua_getglobal(L_, name_.c_str());
        lua_getmetatable(L_, -1);
        lua_pushvalue(L_, -3);
        lua_setfield(L_, -2, "__call");
        lua_pop(L_, 3);
    }
    template <class M, class B> Class& addField(const char* name, M B::*member)
    {
        auto get = [member](T& o) -> M& { return o.*member; };
        auto set = [member](T& o, const M& v) { o.*member = v; };
        addMember("__getters", name, detail::makeCallable<decltype(get), out_values<>>(get, true));
        addMember("__setters", name, detail::makeCallable<decltype(set), out_values<>>(set, true));
        return *this;
    }
    template <class M, class B> Class& addReadonly(const char* name, M B::*member)
    {
        // A copy, so that no reference into the object lets a script change it either.
        auto get = [member](const T& o) -> M { return o.*member; };
        addMember("__getters", name, detail::makeCallable<decltype(get), out_values<>>(get, true));
        markReadOnly(name);
        return *this;
    }
    // Adds an overload to the member name in one of the metatable's member tables.
    void addMember(const char* table, const char* name, detail::Overload&& o)
    {
        if (!detail::addOverload(L_, std::string(table) + ":" + name_ + ":" + name, name_ + "." + name, std::move(o)))
            return;
        detail::pushMetatable<T>(L_);
        lua_getfield(L_, -1, table);
        lua_pushvalue(L_, -3);
        lua_setfield(L_, -2, name);
        lua_pop(L_, 3);
    }
    void markReadOnly(const char* name)
    {
        detail::pushMetatable<T>(L_);
        lua_getfield(L_, -1, "__setters");
        lua_pushboolean(L_, 0);
        lua_setfield(L_, -2, name);
        lua_pop(L_, 2);
    }

    lua_State* L_;
    std::string name_;
};

template <class T> Class<T> Module::class_(const char* name)
{
    return Class<T>(L_, name);
}

} // namespace luab
