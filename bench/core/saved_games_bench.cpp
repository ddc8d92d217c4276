// The level state of a crowded level (160 persons, 1,000 lying tools) saved and loaded: built and RLE-packed,
// unpacked and applied, against the same bytes deflated and inflated by zlib at its fastest level. Both sides
// must give back the bytes that were saved; the counters give the file sizes.
#include "core/saved_games.h"
#include "persons/person.h"
#include "persons/persons.h"
#include "weapons/world_tools.h"

#include <benchmark/benchmark.h>
#include <vector>
#include <zlib.h>

namespace {

// A level whose persons stand in a row, half of them fighting, and whose tools lie about.
class CrowdedLevel {
public:
    // Fills the global person and tool tables with values computed from the index alone, so each
    // benchmark that builds a CrowdedLevel starts from the same contents.
    CrowdedLevel()
    {
        for (int i = 0; i < kMaxPersons; ++i) {
            Person* p = AllocPerson(i);
            p->inUse = 1;
            p->position = vector3(float(i) * 120.0f, 0.0f, float(i % 7) * 50.0f);
            // Health runs from 100 down to 51 and starts over every 50 persons: person 49 gets 51,
            // person 50 gets 100 again.
            p->health = float(100 - i % 50);
            p->toolEntries[0] = { 300 + i % 5, 30 };
            p->channels[kChannelA].anim = i % 2 ? 40 : 12;
            p->channels[kChannelA].frame = float(i % 30);
        }
        PersonCount = kMaxPersons;
        NumTools = 1000;
        for (int i = 0; i < NumTools; ++i) {
            // Assigning a default Tool first clears whatever an earlier run left in the slot, so
            // old values cannot get into the saved bytes.
            Tools[i] = Tool();
            Tools[i].position[0] = float(i) * 10.0f;
            Tools[i].count = 1 + i % 3;
            Tools[i].invalid = 1; // no tool files here: the load finds them missing again
        }
        // Taken last, once both tables and their counts are set: this is the reference that the
        // round-trip checks compare with.
        state = BuildLevelState();
    }
    // The tables are global and outlive this object, so the persons are released and both counts
    // put back to zero for whatever runs next.
    ~CrowdedLevel()
    {
        ReleasePersons();
        PersonCount = 0;
        NumTools = 0;
    }
    std::vector<uint8_t> state;
};

void BM_LevelStateSaveRle(benchmark::State& st)
{
    CrowdedLevel level;
    std::vector<uint8_t> packed;
    for (auto _ : st) {
        const std::vector<uint8_t> bytes = BuildLevelState();
        // Kept outside the loop so that the last pass's result can be unpacked and checked after
        // the timing ends.
        packed = RlePack(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(packed.data());
    }
    std::vector<uint8_t> back;
    if (!RleUnpack(packed.data(), packed.size(), back) || back != level.state)
        st.SkipWithError("the packed level state does not unpack to the saved bytes");
    st.counters["file bytes"] = double(packed.size());
    st.counters["state bytes"] = double(level.state.size());
}
BENCHMARK(BM_LevelStateSaveRle)->Unit(benchmark::kMillisecond);

void BM_LevelStateSaveZlib(benchmark::State& st)
{
    CrowdedLevel level;
    std::vector<uint8_t> packed;
    for (auto _ : st) {
        const std::vector<uint8_t> bytes = BuildLevelState();
        // On entry size is the room in the buffer, the worst case for this input; compress2
        // overwrites it with the length really written, to which the buffer is then cut.
        uLongf size = compressBound(uLong(bytes.size()));
        packed.resize(size);
        compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), Z_BEST_SPEED);
        packed.resize(size);
        benchmark::DoNotOptimize(packed.data());
    }
    std::vector<uint8_t> back(level.state.size());
    uLongf size = uLongf(back.size());
    if (uncompress(back.data(), &size, packed.data(), uLong(packed.size())) != Z_OK || back != level.state)
        st.SkipWithError("the deflated level state does not inflate to the saved bytes");
    st.counters["file bytes"] = double(packed.size());
}
BENCHMARK(BM_LevelStateSaveZlib)->Unit(benchmark::kMillisecond);

void BM_LevelStateLoadRle(benchmark::State& st)
{
    CrowdedLevel level;
    // Packed once before the loop, so that the timing covers unpacking and applying but not
    // packing.
    const std::vector<uint8_t> packed = RlePack(level.state.data(), level.state.size());
    for (auto _ : st) {
        std::vector<uint8_t> bytes;
        if (!RleUnpack(packed.data(), packed.size(), bytes) || !ApplyLevelState(bytes, true)) {
            st.SkipWithError("the level state was refused");
            break;
        }
    }
    // Saving the level again after the last load shows that applying the state lost or changed
    // nothing.
    if (BuildLevelState() != level.state)
        st.SkipWithError("the loaded level does not save to the same bytes");
}
BENCHMARK(BM_LevelStateLoadRle)->Unit(benchmark::kMillisecond);

void BM_LevelStateLoadZlib(benchmark::State& st)
{
    CrowdedLevel level;
    uLongf bound = compressBound(uLong(level.state.size()));
    std::vector<uint8_t> packed(bound);
    compress2(packed.data(), &bound, level.state.data(), uLong(level.state.size()), Z_BEST_SPEED);
    packed.resize(bound);
    for (auto _ : st) {
        // The zlib stream does not carry its unpacked length, so the buffer is sized from the
        // known state; RleUnpack above is handed an empty vector instead.
        std::vector<uint8_t> bytes(level.state.size());
        uLongf size = uLongf(bytes.size());
        if (uncompress(bytes.data(), &size, packed.data(), uLong(packed.size())) != Z_OK
            || !ApplyLevelState(bytes, true)) {
            st.SkipWithError("the level state was refused");
            break;
        }
    }
    if (BuildLevelState() != level.state)
        st.SkipWithError("the loaded level does not save to the same bytes");
}
BENCHMARK(BM_LevelStateLoadZlib)->Unit(benchmark::kMillisecond);

} // namespace
