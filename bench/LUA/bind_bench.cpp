// The cost of a script's call into a bound engine function, against the same function behind a hand-written
// wrapper on the plain Lua C interface. Each benchmark runs the same Lua loop and checks its final value. The
// "against plain" benchmarks run both sides in turn and report an error when a bound call costs more than 1.3
// times the plain one.
#include "LUA/bind/bind.h"
#include "core/math_helpers.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kCalls = 1000;

float mix(float a, float b)
{
    return a * 0.5f + b;
}

int plainMix(lua_State* L)
{
    const float a = static_cast<float>(luaL_checknumber(L, 1));
    const float b = static_cast<float>(luaL_checknumber(L, 2));
    lua_pushnumber(L, mix(a, b));
    return 1;
}

float dotOf(const vector3& a, const vector3& b)
{
    return a.dot(b);
}

const char* const kPlainVector = "bench.vector3";

int plainVectorNew(lua_State* L)
{
    const float x = static_cast<float>(luaL_checknumber(L, 1));
    const float y = static_cast<float>(luaL_checknumber(L, 2));
    const float z = static_cast<float>(luaL_checknumber(L, 3));
    new (lua_newuserdata(L, sizeof(vector3))) vector3(x, y, z);
    luaL_getmetatable(L, kPlainVector);
    lua_setmetatable(L, -2);
    return 1;
}

int plainVectorDot(lua_State* L)
{
    const vector3* a = static_cast<const vector3*>(luaL_checkudata(L, 1, kPlainVector));
    const vector3* b = static_cast<const vector3*>(luaL_checkudata(L, 2, kPlainVector));
    lua_pushnumber(L, dotOf(*a, *b));
    return 1;
}

// The value the mix loop must end with.
double expectedMix()
{
    float acc = 0;
    for (int i = 1; i <= kCalls; ++i)
        acc = mix(static_cast<float>(acc), static_cast<float>(i));
    return acc;
}

const std::string kMixLoop
    = "local f, acc = mix, 0 for i = 1, " + std::to_string(kCalls) + " do acc = f(acc, i) end return acc";
const std::string kDotLoop = "local a, b, acc = vector3(1, 2, 3), vector3(0.5, 0.25, 2), 0 for i = 1, "
    + std::to_string(kCalls) + " do acc = acc + a:dot(b) end return acc";

// Runs the compiled loop once per iteration; false when it fails or ends on another value.
void runLoop(benchmark::State& state, lua_State* L, const std::string& code, double expected)
{
    if (luaL_loadstring(L, code.c_str()) != 0) {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            return;
        }
        const double got = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (got != expected) {
            state.SkipWithError("the loop ended on another value");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_BoundFunction(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luab::Module(L).def("mix", mix);
    runLoop(state, L, kMixLoop, expectedMix());
    lua_close(L);
}
BENCHMARK(BM_BoundFunction);

void BM_PlainFunction(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "mix", plainMix);
    runLoop(state, L, kMixLoop, expectedMix());
    lua_close(L);
}
BENCHMARK(BM_PlainFunction);

const double kDotSum = kCalls * static_cast<double>(dotOf(vector3(1, 2, 3), vector3(0.5f, 0.25f, 2)));

// The plain side's vector3: a metatable whose __index holds dot, and the constructor.
void registerPlainVector(lua_State* L)
{
    luaL_newmetatable(L, kPlainVector);
    lua_newtable(L);
    lua_pushcfunction(L, plainVectorDot);
    lua_setfield(L, -2, "dot");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    lua_register(L, "vector3", plainVectorNew);
}

void registerBoundVector(lua_State* L)
{
    luab::Module(L).class_<vector3>("vector3").ctor<float, float, float>().def("dot", dotOf);
}

void BM_BoundMethod(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    registerBoundVector(L);
    runLoop(state, L, kDotLoop, kDotSum);
    lua_close(L);
}
BENCHMARK(BM_BoundMethod);

void BM_PlainMethod(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    registerPlainVector(L);
    runLoop(state, L, kDotLoop, kDotSum);
    lua_close(L);
}
BENCHMARK(BM_PlainMethod);

// Most a bound call may cost against the plain wrapper's.
constexpr double kBoundCostLimit = 1.3;

// One run of the compiled loop on top of the stack; false when it fails or ends on another value.
bool runOnce(lua_State* L, double expected)
{
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        lua_pop(L, 1);
        return false;
    }
    const double got = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return got == expected;
}

// Pairs of runs before the framework's iterations: they warm the caches and resolve the library's symbols, and
// give each side enough runs even when the framework asks for one iteration.
constexpr int kLeastPairs = 50;

// The time that a tenth of the runs beat: the load on the machine only ever adds to a run, and one run that met
// an idle machine does not decide alone.
double lowDecile(std::vector<double>& seconds)
{
    const auto at = seconds.begin() + std::ptrdiff_t(seconds.size() / 10);
    std::nth_element(seconds.begin(), at, seconds.end());
    return *at;
}

// The bound and the plain state run the same loop in turn, each iteration once each, the side that goes first
// alternating; the counter "ratio" is the bound side's low-decile run time over the plain side's, checked against
// the limit.
void runAgainstPlain(benchmark::State& state, const std::function<void(lua_State*)>& bind,
    const std::function<void(lua_State*)>& plain, const std::string& code, double expected)
{
    lua_State* sides[2] = { luaL_newstate(), luaL_newstate() };
    luaL_openlibs(sides[0]);
    luaL_openlibs(sides[1]);
    bind(sides[0]);
    plain(sides[1]);
    std::vector<double> seconds[2];
    bool ok = luaL_loadstring(sides[0], code.c_str()) == 0 && luaL_loadstring(sides[1], code.c_str()) == 0;
    const auto runPair = [&](bool boundFirst) {
        for (int k = 0; k < 2 && ok; ++k) {
            const int side = boundFirst ? k : 1 - k;
            const auto start = std::chrono::steady_clock::now();
            ok = runOnce(sides[side], expected);
            seconds[side].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return ok;
    };
    for (int i = 0; i < kLeastPairs && runPair(i % 2 == 0); ++i) { }
    bool boundFirst = true;
    for (auto _ : state) {
        if (!runPair(boundFirst))
            break;
        boundFirst = !boundFirst;
    }
    lua_close(sides[0]);
    lua_close(sides[1]);
    if (!ok) {
        state.SkipWithError("a loop failed or ended on another value");
        return;
    }
    const double plainSeconds = lowDecile(seconds[1]);
    const double ratio = plainSeconds > 0.0 ? lowDecile(seconds[0]) / plainSeconds : 0.0;
    state.counters["ratio"] = ratio;
    state.counters["limit"] = kBoundCostLimit;
    state.SetItemsProcessed(state.iterations() * kCalls * 2);
    if (ratio > kBoundCostLimit) {
        char text[96];
        std::snprintf(
            text, sizeof text, "a bound call costs %.2f times the plain one (at most %.1f)", ratio, kBoundCostLimit);
        state.SkipWithError(text);
    }
}

void BM_BoundFunctionAgainstPlain(benchmark::State& state)
{
    runAgainstPlain(
        state, [](lua_State* L) { luab::Module(L).def("mix", mix); },
        [](lua_State* L) { lua_register(L, "mix", plainMix); }, kMixLoop, expectedMix());
}
BENCHMARK(BM_BoundFunctionAgainstPlain);

void BM_BoundMethodAgainstPlain(benchmark::State& state)
{
    runAgainstPlain(state, registerBoundVector, registerPlainVector, kDotLoop, kDotSum);
}
BENCHMARK(BM_BoundMethodAgainstPlain);

} // namespace
