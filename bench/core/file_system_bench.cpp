// Pack reads against a bare one-call inflate of the same bytes (the ratio should stay under 1.25), and name
// look-ups in a large pack index.
#include "core/file_system.h"
#include "pack_writer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A packed data tree in a temporary working folder, made once per benchmark.
class PackFixture {
public:
    explicit PackFixture(const std::vector<pack_writer::PackSource>& files)
    {
        std::string templ = (fs::temp_directory_path() / "core_bench_XXXXXX").string();
        m_dir = ::mkdtemp(templ.data()) ? templ : std::string();
        m_oldCwd = fs::current_path().string();
        ::setenv("XDG_DATA_HOME", m_dir.c_str(), 1);
        std::string error;
        if (m_dir.empty() || !pack_writer::WritePacks(m_dir + "/Resourses", files, {}, &error)) {
            m_error = "cannot write packs: " + error;
            return;
        }
        fs::current_path(m_dir);
        m_fs = std::make_unique<FileSystem>();
    }
    ~PackFixture()
    {
        m_fs.reset();
        std::error_code ec;
        fs::current_path(m_oldCwd, ec);
        if (!m_dir.empty())
            fs::remove_all(m_dir, ec);
    }
    FileSystem* fileSystem() { return m_fs.get(); }
    const std::string& error() const { return m_error; }

private:
    std::string m_dir, m_oldCwd, m_error;
    std::unique_ptr<FileSystem> m_fs;
};

// Mesh-like data: runs of similar floats compress the way game files do.
std::vector<uint8_t> LargeFile(size_t size)
{
    std::vector<uint8_t> data(size);
    uint32_t x = 12345;
    for (size_t i = 0; i < size; ++i) {
        x = x * 214013 + 2531011;
        data[i] = uint8_t((i % 64 < 32) ? (i / 7) & 0xFF : (x >> 16) & 0x3F);
    }
    return data;
}

void BM_PackReadThroughFsFile(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    PackFixture fixture({ { "meshes/large.msh", LargeFile(size), -1 } });
    if (!fixture.fileSystem()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    for (auto _ : state) {
        FsFile* file = fixture.fileSystem()->Open("Meshes\\Large.msh");
        if (!file || file->size != size) {
            state.SkipWithError("pack read failed");
            break;
        }
        benchmark::DoNotOptimize(file->Data());
        fixture.fileSystem()->Close(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_InflateDirectly(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> data = LargeFile(size);
    uLongf packedLength = compressBound(uLong(size));
    std::vector<uint8_t> packed(packedLength);
    compress2(packed.data(), &packedLength, data.data(), uLong(size), 6);
    packed.resize(packedLength);
    std::vector<uint8_t> out(size + size / 100 + 12);
    for (auto _ : state) {
        uLongf length = uLongf(out.size());
        if (uncompress(out.data(), &length, packed.data(), uLong(packed.size())) != Z_OK) {
            state.SkipWithError("inflate failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

BENCHMARK(BM_PackReadThroughFsFile)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateDirectly)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// 10,000 look-ups of names that are in an index of 50,000 (the index answers Exists without the disk).
void BM_IndexLookup(benchmark::State& state)
{
    std::vector<pack_writer::PackSource> files;
    files.reserve(50000);
    for (int i = 0; i < 50000; ++i)
        files.push_back({ "textures/level" + std::to_string(i % 40) + "/surface_" + std::to_string(i) + ".dds",
            { uint8_t(i), 1, 2, 3 }, -1 });
    PackFixture fixture(files);
    if (!fixture.fileSystem()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i) {
        const int n = (i * 7919) % 50000;
        names.push_back("Textures\\Level" + std::to_string(n % 40) + "\\Surface_" + std::to_string(n) + ".DDS");
    }
    for (auto _ : state) {
        int found = 0;
        for (const std::string& name : names)
            found += fixture.fileSystem()->Exists(name);
        if (found != 10000) {
            state.SkipWithError("a name was not found");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    state.counters["ns_per_lookup"] = benchmark::Counter(
        double(state.iterations()) * 10000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_IndexLookup)->Unit(benchmark::kMillisecond);

} // namespace
