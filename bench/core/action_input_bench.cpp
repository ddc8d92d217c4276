// One frame of the action mapping (poll, button edges, mapping, zoom edge) with a full binding table:
// the per-frame cost the renderers pay before anything else. Keys are pressed and released in turn so
// that the scan over the bindings runs for new presses.
#include "core/action_input.h"

#include <benchmark/benchmark.h>
#include <memory>

namespace {

void BM_ActionInputFrame(benchmark::State& state)
{
    ResetActionInputForTests();
    auto owned = std::make_unique<input::SnapshotBackend>();
    input::SnapshotBackend* keys = owned.get();
    input::SetBackend(std::move(owned));
    for (int action = 0; action < kActionCount; ++action)
        ActionKeyTable[action] = uint8_t(2 + action % 200);
    int frame = 0;
    for (auto _ : state) {
        keys->ClearKeys();
        if (frame & 1)
            for (int k = 0; k < int(state.range(0)); ++k)
                keys->SetKey(uint8_t(2 + (k * 7) % 200), true);
        PollInputDevices();
        UpdateMouseButtonEdges();
        UpdateActionInput();
        UpdateZoomActionEdge();
        benchmark::DoNotOptimize(IsActionDown(0));
        ++frame;
    }
    input::SetBackend(nullptr);
}
BENCHMARK(BM_ActionInputFrame)->Arg(0)->Arg(4)->Arg(16);

} // namespace
