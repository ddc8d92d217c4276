// Pack reads against the straightforward way to get the same file out of the same pack: read its packed
// bytes from the part file and inflate them with one call into a fresh buffer that the caller then owns,
// as a pack read must hand one out (goal: a ratio of at most 1.15 at every size); and name look-ups in a
// large pack index.
#include "core/file_system.h"
#include "pack_writer.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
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

// The one entry of a pack index with a single record: where its stream lies in part 0.
struct EntryPlace {
    uint32_t unpacked = 0, packed = 0, offset = 0;
};
bool ReadSingleEntry(const std::string& indexPath, EntryPlace& place)
{
    FILE* f = std::fopen(indexPath.c_str(), "rb");
    if (!f)
        return false;
    auto u32 = [f](uint32_t& v) {
        uint8_t b[4];
        if (std::fread(b, 1, 4, f) != 4)
            return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    };
    uint32_t count = 0, nameLength = 0;
    bool ok = u32(count) && count == 1 && u32(nameLength) && std::fseek(f, long(nameLength), SEEK_CUR) == 0
        && u32(place.unpacked) && u32(place.packed) && u32(place.offset);
    std::fclose(f);
    return ok;
}

void BM_PackReadThroughFsFile(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> data = LargeFile(size);
    PackFixture fixture({ { "meshes/large.msh", data, -1 } });
    if (!fixture.fileSystem()) {
        state.SkipWithError(fixture.error().c_str());
        return;
    }
    bool same = false;
    for (auto _ : state) {
        FsFile* file = fixture.fileSystem()->Open("Meshes\\Large.msh");
        if (!file || file->size != size || file->packedSize == 0) {
            state.SkipWithError("pack read failed");
            break;
        }
        benchmark::DoNotOptimize(file->Data());
        same = std::memcmp(file->Data(), data.data(), 64) == 0 && file->Data()[size] == 0;
        fixture.fileSystem()->Close(file);
    }
    FsFile* last = fixture.fileSystem()->Open("meshes/large.msh");
    if (!same || !last || last->size != size || std::memcmp(last->Data(), data.data(), size) != 0)
        state.SkipWithError("the pack read does not give the file back");
    fixture.fileSystem()->Close(last);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The baseline: the same packed bytes read from the same part file with one read, inflated with one call
// into a fresh buffer (with the two terminating zero bytes a pack read adds), handed to the caller and freed.
void BM_ReadAndInflateDirectly(benchmark::State& state)
{
    const size_t size = size_t(state.range(0));
    const std::vector<uint8_t> data = LargeFile(size);
    PackFixture fixture({ { "meshes/large.msh", data, -1 } });
    EntryPlace place;
    if (!fixture.fileSystem() || !ReadSingleEntry("Resourses/Resourse.info", place) || place.unpacked != size) {
        state.SkipWithError("cannot read the pack index");
        return;
    }
    FILE* part = std::fopen("Resourses/Resourse.pak0", "rb");
    if (!part) {
        state.SkipWithError("cannot open the pack part");
        return;
    }
    std::vector<uint8_t> packed(place.packed);
    bool same = true;
    for (auto _ : state) {
        if (std::fseek(part, long(place.offset), SEEK_SET) != 0 || std::fread(packed.data(), packed.size(), 1, part) != 1) {
            state.SkipWithError("read failed");
            break;
        }
        uint8_t* out = static_cast<uint8_t*>(std::malloc(size + 2));
        uLongf length = uLongf(size);
        if (!out || uncompress(out, &length, packed.data(), uLong(packed.size())) != Z_OK || length != size) {
            std::free(out);
            state.SkipWithError("inflate failed");
            break;
        }
        out[size] = out[size + 1] = 0;
        benchmark::DoNotOptimize(out);
        same = same && std::memcmp(out, data.data(), 64) == 0;
        std::free(out);
    }
    std::fclose(part);
    if (!same)
        state.SkipWithError("the baseline does not give the file back");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

BENCHMARK(BM_PackReadThroughFsFile)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndInflateDirectly)->Arg(64 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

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
