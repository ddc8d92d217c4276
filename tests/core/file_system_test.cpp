/*
 * Exercises the file system that serves names from pack parts or from loose files on disk, and the
 * in-memory files it hands out. Tests in the FileSystemTest fixture have a working folder and a
 * user data folder of their own; they write packs, hand-made index bytes or a missing-file list
 * there and then create the FileSystem, which needs them in place. Results are judged by the
 * content returned, and for damaged input also by the log. Destroying a FileSystem writes its
 * missing list, so tests that look at the list or start a second run destroy the first object
 * beforehand. The FsFile tests need no folder and work on buffers in memory.
 */
#include "core/LogMgr.h"
#include "core/file_system.h"
#include "menu/user_data_dir.h"
#include "pack_writer.h"
#include "platform/os/os.h"
#include "platform/os/threads.h"
#include "scoped_test_log.h"
#include "test_support.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

std::vector<uint8_t> Bytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A failed open turns into the text "<null>", so a comparison reports it instead of crashing. The
// length comes from size, so zero bytes inside the data are kept.
std::string Text(const FsFile* f)
{
    return f ? std::string(reinterpret_cast<const char*>(f->Data()), f->size) : std::string("<null>");
}

// Varied but compressible content of a given length.
std::string Content(size_t length, int seed)
{
    std::string s(length, ' ');
    // Unsigned arithmetic wraps in a defined way, so the same length and seed give the same text
    // each time. Tests build the expected bytes again instead of keeping them.
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (size_t i = 0; i < length; ++i) {
        x = x * 214013 + 2531011;
        // Seven letters, a to g, taken from the higher bits: repetitive enough to compress, but
        // not so regular that the packed entry becomes tiny.
        s[i] = char('a' + (x >> 16) % 7);
    }
    return s;
}

// A working folder and a user data folder of its own; files are made by each test.
class FileSystemTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the user folder of this test is already in place
    // when the reset happens.
    void SetUp() override { ResetUserDataDirForTests(); }
    void TearDown() override { ResetUserDataDirForTests(); }

    void Pack(const std::vector<pack_writer::PackSource>& files, bool normalize = true)
    {
        pack_writer::PackOptions options;
        options.normalizeNames = normalize;
        std::string error;
        // ASSERT in a helper leaves the helper, not the test: after a failure here the test goes
        // on without its packs.
        ASSERT_TRUE(pack_writer::WritePacks(work / "Resourses", files, options, &error)) << error;
    }

    std::unique_ptr<FileSystem> Make() { return std::make_unique<FileSystem>(); }

    std::string LogText() const { return log.Text(); }

    ScopedTestLog log;
    testing_support::ScopedUserDataDir user;
    testing_support::TempDir work;
    // Declared after work because it is built from its path. It is also destroyed first, so the
    // process is done with the folder before the folder goes.
    testing_support::ScopedCurrentDir cwd { work.path() };
};

} // namespace

TEST_F(FileSystemTest, CallerNamesAreNormalisedForPacksAndDisk)
{
    Pack({ { "textures/Interface/Wall.dds", Bytes("packed wall"), -1 }, { "Sounds\\Shot.wav", Bytes("shot"), -1 } });
    WriteFile(work / "Textures/Interface/WALL.dds", "disk wall");
    auto fs = Make();
    EXPECT_EQ(fs->PackPartCount(), 1u);
    EXPECT_EQ(fs->IndexSize(), 2u);

    // Capitals, a backslash and a doubled slash all reduce to textures/interface/wall.dds, the
    // name that f->name reports below.
    FsFile* f = fs->Open("TEXTURES\\Interface//wall.DDS");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Text(f), "packed wall");
    EXPECT_EQ(f->name, "textures/interface/wall.dds");
    // The packed size tells where a file came from: not zero for a pack entry, 0 for a file read
    // from disk.
    EXPECT_NE(f->packedSize, 0u);
    // Two zero bytes follow the data, outside size, enough to end text of 8-bit as well as of
    // 16-bit characters.
    EXPECT_EQ(f->Data()[f->size], 0);
    EXPECT_EQ(f->Data()[f->size + 1], 0);
    fs->Close(f);
    // Close takes the pointer by reference and clears it, so a closed file cannot be used again
    // through it.
    EXPECT_EQ(f, nullptr);

    f = fs->Open("sounds/shot.wav");
    EXPECT_EQ(Text(f), "shot");
    fs->Close(f);

    // The same name from disk: forced, or with packs off; the disk is searched without regard to case.
    f = fs->Open("textures\\interface\\wall.dds", true);
    EXPECT_EQ(Text(f), "disk wall");
    EXPECT_EQ(f->packedSize, 0u);
    fs->Close(f);
    fs->UsePacks() = 0;
    f = fs->Open("Textures/Interface/Wall.dds");
    EXPECT_EQ(Text(f), "disk wall");
    fs->Close(f);
    EXPECT_TRUE(fs->Exists("SOUNDS/shot.wav")); // the index answers also with packs off
}

TEST_F(FileSystemTest, NamesStoredInCapitalsAreNeverFound)
{
    // Stores the name with its capitals. Lookups turn the caller's name into small letters first,
    // so neither spelling can match the entry.
    Pack({ { "Maps/Level.map", Bytes("map"), -1 } }, /*normalize=*/false);
    auto fs = Make();
    EXPECT_EQ(fs->Open("Maps/Level.map"), nullptr);
    EXPECT_FALSE(fs->Exists("maps/level.map"));
}

TEST_F(FileSystemTest, WithoutPacksEverythingComesFromDiskAndIsReported)
{
    WriteFile(work / "txt/a.txt", "A");
    WriteFile(work / "b.txt", "");
    auto fs = Make();
    // The test made no such folder; starting the file system created it, and the reports are
    // written there later.
    EXPECT_TRUE(os::DirExists(work / "Resourses"));
    EXPECT_EQ(fs->PackPartCount(), 0u);

    FsFile* a = fs->Open("TXT/A.TXT");
    EXPECT_EQ(Text(a), "A");
    FsFile* b = fs->Open("b.txt");
    ASSERT_NE(b, nullptr); // an empty file is found
    EXPECT_EQ(b->size, 0u);
    EXPECT_TRUE(b->Eof());
    fs->Close(a);
    fs->Close(b);
    FsFile* none = nullptr;
    fs->Close(none); // allowed

    EXPECT_EQ(fs->Open("nowhere.dds"), nullptr);
    // A failed Exists counts as a miss too and appears in the report beside the failed Open.
    EXPECT_FALSE(fs->Exists("Also/Nowhere.dds"));
    fs->WriteReport();
    // Both reports hold the normalised names in sorted order, not in the order of the calls:
    // nowhere.dds was asked for first but comes second, and b.txt stands before txt/a.txt.
    EXPECT_EQ(ReadFile(work / "Resourses/not_found.txt"), "     also/nowhere.dds\n     nowhere.dds\n");
    EXPECT_EQ(ReadFile(work / "Resourses/from_disc.txt"), "     b.txt\n     txt/a.txt\n");
}

TEST_F(FileSystemTest, PackPartCutShortWhileOpenFallsBackToDisk)
{
    // The first entry is large enough that the second lies beyond the first page of the part.
    Pack({ { "a.txt", Bytes(Content(40000, 1)) }, { "b.txt", Bytes(Content(5000, 2)) } });
    WriteFile(work / "b.txt", "disk copy");
    auto fs = Make();
    FsFile* a = fs->Open("a.txt");
    EXPECT_EQ(Text(a), Content(40000, 1));
    // Guards the setup: the second entry has to start well behind the bytes already read for the
    // first, or cutting the part might go unnoticed.
    ASSERT_GT(a->packedSize, 8192u);
    fs->Close(a);
    // Another program cuts the part while the game has it open: the entry now lies past its end.
    std::filesystem::resize_file(work / "Resourses/Resourse.pak0", 10);
    // The log keeps growing, so only the text added by the next open is searched.
    const size_t logBefore = LogText().size();
    FsFile* b = fs->Open("b.txt");
    EXPECT_EQ(Text(b), "disk copy");
    fs->Close(b);
    EXPECT_NE(LogText().substr(logBefore).find("short read"), std::string::npos);
}

TEST_F(FileSystemTest, AnyNonZeroUsePacksValueReadsThePacks)
{
    Pack({ { "a.txt", Bytes("from the pack") } });
    WriteFile(work / "a.txt", "from the disk");
    WriteFile(work / "b.txt", "B");
    struct Case {
        uint8_t usePacks;
        const char* expected;
    };
    for (const Case& c : { Case { 0, "from the disk" }, Case { 1, "from the pack" }, Case { 2, "from the pack" },
             Case { 255, "from the pack" } }) {
        // A new object for each value, since reports and missing names gather over the life of a
        // FileSystem.
        auto fs = Make();
        fs->UsePacks() = c.usePacks;
        FsFile* a = fs->Open("a.txt");
        EXPECT_EQ(Text(a), c.expected) << int(c.usePacks);
        fs->Close(a);
        // With packs on, a file that had to come from disk is reported, and a miss is remembered.
        FsFile* b = fs->Open("b.txt");
        fs->Close(b);
        EXPECT_EQ(fs->Open("nowhere.txt"), nullptr);
        fs->WriteReport();
        // With packs off, coming from disk is the normal case and the report stays empty;
        // otherwise b.txt is listed because no pack held it. The missing list follows the same
        // flag.
        EXPECT_EQ(ReadFile(work / "Resourses/from_disc.txt"), c.usePacks ? "     b.txt\n" : "") << int(c.usePacks);
        EXPECT_EQ(fs->IsMissing("nowhere.txt"), c.usePacks != 0) << int(c.usePacks);
        // The order matters: destroying the object writes the missing list, so the file can be
        // removed only afterwards. Otherwise the next round would start with nowhere.txt already
        // listed.
        fs.reset();
        std::filesystem::remove(GetUserDataDir() + "NotExist.info");
    }
}

TEST_F(FileSystemTest, MissingListPersistsButFilesInstalledSinceAreFound)
{
    auto fs = Make();
    // Both misses are remembered. Creating late.txt just below does not take its name off the list
    // in this run.
    EXPECT_EQ(fs->Open("late.txt"), nullptr);
    EXPECT_EQ(fs->Open("never.txt"), nullptr);
    WriteFile(work / "late.txt", "late");
    // In this run the name stays refused without a disk probe ...
    EXPECT_EQ(fs->Open("late.txt"), nullptr);
    EXPECT_FALSE(fs->Exists("late.txt"));
    // ... except by opens that force the disk, which never consult the list.
    FsFile* forced = fs->Open("late.txt", true);
    EXPECT_EQ(Text(forced), "late");
    fs->Close(forced);
    // Ends the first run, which writes the list that is read next.
    fs.reset();

    const std::string list = ReadFile(user.path() + "Zandar/Quorvel/NotExist.info");
    std::string expected;
    auto put = [&](uint32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    // The list is a record count, then for each name its length and its characters without a
    // closing zero. Here that is 4 + (4 + 8) + (4 + 9) = 29 bytes.
    put(2);
    put(8);
    expected += "late.txt";
    put(9);
    expected += "never.txt";
    EXPECT_EQ(list, expected);

    // The next run finds the file that exists now and keeps refusing the one that still does not.
    fs = Make();
    // Asks the loaded list and not the disk, so the name still counts as missing. The open below
    // does look at the disk and strikes the name off.
    EXPECT_TRUE(fs->IsMissing("late.txt"));
    FsFile* late = fs->Open("late.txt");
    EXPECT_EQ(Text(late), "late");
    fs->Close(late);
    EXPECT_FALSE(fs->IsMissing("late.txt"));
    EXPECT_EQ(fs->Open("never.txt"), nullptr);
    fs.reset();
    // What remains is the count, one length and the nine characters of never.txt, 17 bytes in all.
    EXPECT_EQ(ReadFile(user.path() + "Zandar/Quorvel/NotExist.info").size(), 4u + 4 + 9);
}

TEST_F(FileSystemTest, DefaultMissingListIsCopiedToTheUserFolder)
{
    std::string list;
    auto put = [&](uint32_t v) { list.append(reinterpret_cast<const char*>(&v), 4); };
    put(1);
    put(5);
    list += "x.dds";
    WriteFile(work / "Resourses/NotExist.info", list);
    // The user folder has no list yet, so the one beside the packs is taken over, byte for byte as
    // the last check shows.
    auto fs = Make();
    EXPECT_TRUE(fs->IsMissing("x.dds"));
    EXPECT_EQ(ReadFile(user.path() + "Zandar/Quorvel/NotExist.info"), list);
}

TEST_F(FileSystemTest, DamagedMissingListKeepsItsSoundRecords)
{
    std::string list;
    auto put = [&](uint32_t v) { list.append(reinterpret_cast<const char*>(&v), 4); };
    // The count cannot be believed, so reading must also stop at the end of the data. The first
    // record is sound and has to survive the bad one behind it.
    put(1000000000); // far more records than the file holds
    put(5);
    list += "a.dds";
    put(600); // longer than any name may be
    list += std::string(600, 'x');
    WriteFile(user.path() + "Zandar/Quorvel/NotExist.info", list);
    auto fs = Make();
    EXPECT_TRUE(fs->IsMissing("a.dds"));
    EXPECT_NE(LogText().find("Missing-file list"), std::string::npos);
}

TEST(PackReadBound, DoesNotWrapForLargeEntries)
{
    // The bound is the size plus a hundredth of it plus 12: 1000 gives 1022. For the largest
    // 32-bit size the sum no longer fits 32 bits, so the result has to be wider, or it would wrap
    // to a small number.
    EXPECT_EQ(PackReadBound(1000), 1000u + 10 + 12);
    EXPECT_EQ(PackReadBound(0xFFFFFFFFu), 0xFFFFFFFFull + 42949672 + 12);
}

TEST_F(FileSystemTest, ReadOnlyInstallKeepsItsPacks)
{
    Pack({ { "a.txt", Bytes("from pack"), -1 } });
    ::chmod((work / "Resourses/Resourse.pak0").c_str(), 0444);
    ::chmod((work / "Resourses/Resourse.info").c_str(), 0444);
    auto fs = Make();
    // Counting the part shows that it was accepted although its files grant no right to write.
    EXPECT_EQ(fs->PackPartCount(), 1u);
    FsFile* f = fs->Open("a.txt");
    EXPECT_EQ(Text(f), "from pack");
    fs->Close(f);
}

TEST_F(FileSystemTest, EntriesOfLaterPartsAndBusyPartsReadCorrectly)
{
    std::vector<pack_writer::PackSource> files;
    // Entries 0 to 5 go into part 0, and 6 and 7 into part 1. Each length differs by one, so a
    // mixed-up entry is noticed by its size as well as its bytes.
    for (int i = 0; i < 8; ++i)
        files.push_back({ "big" + std::to_string(i) + ".bin", Bytes(Content(300000 + i, i)), i < 6 ? 0 : 1 });
    Pack(files);
    auto fs = Make();
    ASSERT_EQ(fs->PackPartCount(), 2u);

    // While another thread holds part 0, a read of it goes through a handle of its own, without waiting.
    os::AutoResetEvent held, release;
    // Holds the lock of part 0 from a second thread until release is set. The wait has a limit, so
    // the thread ends even if the signal does not come.
    std::thread holder([&] {
        fs->PackPartLockForTests(0)->Enter();
        held.Set();
        release.Wait(10000);
        fs->PackPartLockForTests(0)->Leave();
    });
    // The opens below must not start before the lock is really taken, or they would use the free
    // path.
    ASSERT_TRUE(held.Wait(10000));
    FsFile* busy = fs->Open("big2.bin");
    EXPECT_EQ(Text(busy), Content(300002, 2));
    fs->Close(busy);
    // A busy part whose file cannot be opened again falls back to the disk.
    WriteFile(work / "big3.bin", "disk copy");
    // The handle already open survives the rename, but opening the part again by its name now
    // fails, which leaves the loose file as the one source.
    std::filesystem::rename(work / "Resourses/Resourse.pak0", work / "Resourses/moved");
    FsFile* fallback = fs->Open("big3.bin");
    EXPECT_EQ(Text(fallback), "disk copy");
    fs->Close(fallback);
    // The name has to be back before the two readers start, as they may need handles of their own.
    std::filesystem::rename(work / "Resourses/moved", work / "Resourses/Resourse.pak0");
    FsFile* later = fs->Open("big7.bin"); // part 1 is free
    EXPECT_EQ(Text(later), Content(300007, 7));
    fs->Close(later);
    // Must come before join, which would otherwise last until the holder's wait runs out.
    release.Set();
    holder.join();

    // Two threads reading entries of the same parts at once both always get the right bytes.
    std::atomic<int> wrong { 0 };
    auto reader = [&](int first) {
        for (int round = 0; round < 40; ++round) {
            // The readers start three entries apart and walk through all eight, five times each,
            // so they meet in the same part again and again and also cross between parts.
            const int i = (first + round) % 8;
            FsFile* f = fs->Open("BIG" + std::to_string(i) + ".bin");
            if (Text(f) != Content(300000 + i, i))
                ++wrong;
            fs->Close(f);
        }
    };
    std::thread a(reader, 0), b(reader, 3);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

namespace {
struct IndexRecord {
    std::string name;
    uint32_t nameLength; // as written; may lie
    uint32_t unpacked, packed, offset;
};
std::string IndexBytes(int32_t count, const std::vector<IndexRecord>& records)
{
    std::string out;
    auto put = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put(uint32_t(count));
    for (const IndexRecord& r : records) {
        put(r.nameLength);
        out += r.name;
        put(r.unpacked);
        put(r.packed);
        put(r.offset);
    }
    return out;
}
} // namespace

TEST_F(FileSystemTest, DamagedPacksFailCleanlyAndFallBackToDisk)
{
    const std::string good = "good data good data";
    uLongf packedLength = compressBound(uLong(good.size()));
    std::string packed(packedLength, '\0');
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packedLength,
                  reinterpret_cast<const Bytef*>(good.data()), uLong(good.size())),
        Z_OK);
    // compressBound gives an upper limit; compress then stores the real length, and the spare
    // bytes must go so that n is exact.
    packed.resize(packedLength);
    std::string corrupt = packed;
    // Bytes 0 and 1 are the zlib header. The damage sits behind it, so the stream looks right at
    // first and fails while being unpacked.
    corrupt[4] = char(corrupt[4] ^ 0x55);
    corrupt[5] = char(corrupt[5] ^ 0x55);
    const uint32_t n = uint32_t(packed.size());
    const uint32_t u = uint32_t(good.size());

    struct Case {
        const char* what;
        std::string index;
        std::string pak;
        const char* logged; // expected in the log, or null
        bool goodFound; // "good.txt" comes from the pack
    };
    // Deflate cannot expand data by more than 1032 to 1, so n * 1032 is the largest unpacked size
    // that passes and one more is refused. In the other direction, an unpacked size of 1 allows at
    // most 1 + 0 + 12 = 13 packed bytes by PackReadBound. A bad record ends the reading but not
    // the records before it, which is why good.txt is still found after an oversized count or a
    // name that is too long.
    const Case cases[] = {
        { "sound index", IndexBytes(1, { { "good.txt", 8, u, n, 0 } }), packed, nullptr, true },
        { "oversized count", IndexBytes(0x7FFFFFFF, { { "good.txt", 8, u, n, 0 } }), packed, "ends inside record",
            true },
        { "negative count", IndexBytes(-5, {}), packed, "negative record count", false },
        { "count cut short", IndexBytes(1, {}).substr(0, 3), packed, "too short to hold its record count", false },
        { "empty index", std::string(), packed, "too short to hold its record count", false },
        { "unpacked at the inflate limit", IndexBytes(1, { { "good.txt", 8, n * 1032, n, 0 } }), packed, nullptr,
            true },
        { "unpacked beyond the inflate limit", IndexBytes(1, { { "good.txt", 8, n * 1032 + 1, n, 0 } }), packed,
            "impossible sizes", false },
        { "unpacked 4 GB from a small stream", IndexBytes(1, { { "good.txt", 8, 0xFFFFFFFFu, n, 0 } }), packed,
            "impossible sizes", false },
        { "name too long", IndexBytes(2, { { "good.txt", 8, u, n, 0 }, { "", 600, u, n, 0 } }), packed,
            "bad name length", true },
        { "negative name length", IndexBytes(1, { { "", 0xFFFFFFF0u, u, n, 0 } }), packed, "bad name length", false },
        { "truncated entry", IndexBytes(1, { { "good.txt", 8, u, n, 0 } }).substr(0, 4 + 4 + 8 + 6), packed,
            "ends inside record", false },
        { "packed beyond bound", IndexBytes(1, { { "good.txt", 8, 1, 0x7FFFFFF0u, 0 } }), packed, "impossible sizes",
            false },
        { "corrupt zlib", IndexBytes(1, { { "good.txt", 8, u, n, 0 } }), corrupt, "damaged zlib stream", false },
        { "short pack", IndexBytes(1, { { "good.txt", 8, u, n, 0 } }), packed.substr(0, 5), "short read", false },
        { "wrong unpacked size", IndexBytes(1, { { "good.txt", 8, 2, n, 0 } }), packed, "impossible sizes", false },
        { "part not there", IndexBytes(1, { { "good.txt", 8, u, n, 1500000000u } }), packed, "is not there", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(work / "Resourses/Resourse.info", c.index);
        WriteFile(work / "Resourses/Resourse.pak0", c.pak);
        // The loose copy has a different text, so the result shows which source answered.
        WriteFile(work / "good.txt", "disk copy");
        const size_t logBefore = LogText().size();
        auto fs = Make();
        FsFile* f = fs->Open("good.txt");
        EXPECT_EQ(Text(f), c.goodFound ? good : std::string("disk copy"));
        fs->Close(f);
        // substr throws if its start lies behind the end, so the start is limited to the present
        // length of the log.
        const std::string written = LogText().substr(std::min(logBefore, LogText().size()));
        if (c.logged) {
            EXPECT_NE(written.find(c.logged), std::string::npos) << written;
        }
    }
}

namespace {
// Leaves room for two bytes behind the data, as an opened file has them. The buffer is not freed
// here; it goes to the FsFile.
std::unique_ptr<FsFile> MakeFile(const std::string& bytes)
{
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes.size() + 2));
    std::memcpy(buffer, bytes.data(), bytes.size());
    return std::make_unique<FsFile>(buffer, uint32_t(bytes.size()), nullptr);
}
} // namespace

TEST(FsFile, ReadCopiesWholeElementsOnly)
{
    auto f = MakeFile("0123456789");
    // Seek returns 0 on success, like fseek, and leaves six of the ten bytes to read.
    ASSERT_EQ(f->Seek(4, 0), 0);
    char out[32] = {};
    EXPECT_EQ(f->Read(out, 4, 3), 1u); // 6 bytes left: one element of 4
    EXPECT_EQ(std::string(out, 4), "4567");
    // The position moved by the one whole element; the two bytes left over stay for the next read.
    EXPECT_EQ(f->position, 8u);
    EXPECT_EQ(f->Read(out, 1, 100), 2u);
    EXPECT_EQ(std::string(out, 2), "89");
    EXPECT_TRUE(f->Eof());
    EXPECT_EQ(f->Read(out, 1, 1), 0u);

    // A count that would wrap the byte total around is clamped first.
    ASSERT_EQ(f->Seek(0, 0), 0);
    // The product of size and count does not fit in size_t. Ten bytes hold one whole element of 8,
    // so one is returned and the position is 8.
    EXPECT_EQ(f->Read(out, 8, SIZE_MAX / 4), 1u);
    // An element size of zero reads nothing, and must not lead to a division by it.
    EXPECT_EQ(f->Read(out, 0, 5), 0u);
    // From position 8, two more bytes end exactly at the end and three would go past it.
    EXPECT_FALSE(f->WouldPassEnd(2));
    EXPECT_TRUE(f->WouldPassEnd(3));
}

TEST(FsFile, SeekTargetsInsideTheDataOnly)
{
    struct Case {
        long start, offset;
        int origin, result;
        uint32_t position;
    };
    // Origin 0 counts from the start, 1 from the current position and 2 backwards from the end, so
    // offset 1 from the end gives 10 - 1 = 9, unlike fseek. Position 10, just behind the last
    // byte, is allowed. A target outside 0 to 10 or an unknown origin returns -1 and leaves the
    // position as it was.
    const Case cases[] = {
        { 3, 0, 2, 0, 10 },
        { 3, 1, 2, 0, 9 },
        { 3, 11, 0, -1, 3 },
        { 3, 10, 0, 0, 10 },
        { 5, -2, 1, 0, 3 },
        { 5, -6, 1, -1, 5 },
        { 5, 6, 1, -1, 5 },
        { 5, 11, 2, -1, 5 },
        { 5, -1, 2, -1, 5 },
        { 5, 0, 3, -1, 5 },
    };
    for (const Case& c : cases) {
        auto f = MakeFile("0123456789");
        f->position = uint32_t(c.start);
        EXPECT_EQ(f->Seek(c.offset, c.origin), c.result) << c.offset << " from " << c.origin;
        EXPECT_EQ(f->position, c.position) << c.offset << " from " << c.origin;
    }
}

TEST(FsFile, GetLineSplitsAtLineFeeds)
{
    struct Case {
        std::string text;
        size_t capacity;
        std::vector<std::string> lines;
    };
    // The capacity includes the closing zero, so 4 takes three characters: abc is returned, d is
    // passed over where a line feed would have been, and ef follows. Carriage returns stay in the
    // line, and a line feed at the very end does not produce another, empty line.
    const Case cases[] = {
        { "a\nb", 64, { "a", "b" } },
        { "a\n\nb\n", 64, { "a", "\nb" } }, // an empty line is joined to the next
        { "one\r\ntwo\r\n", 64, { "one\r", "two\r" } },
        { "abcdef\nxy", 4, { "abc", "ef", "xy" } }, // cut line: one character skipped at the cut
        { "", 64, {} },
        { "x", 64, { "x" } },
    };
    for (const Case& c : cases) {
        auto f = MakeFile(c.text);
        std::vector<std::string> got;
        std::vector<char> buffer(c.capacity);
        while (f->GetLine(buffer.data(), buffer.size()))
            got.push_back(buffer.data());
        EXPECT_EQ(got, c.lines) << testing::PrintToString(c.text);
    }
}

TEST(FsFile, GetLineWCountsSixteenBitUnits)
{
    // The literal is split after the hex escapes because an escape takes in all hex digits that
    // follow: the 1 and the a would otherwise become part of the character before them.
    const std::u16string text = u"\xFEFF"
                                u"1 \x00AB"
                                u"a\r\n2 b\r\n";
    std::string bytes;
    for (char16_t c : text) {
        // The low byte goes first, whatever the byte order of the machine running the test.
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    auto f = MakeFile(bytes + "\x01"); // an odd byte at the end must not be read past
    char16_t buffer[16];
    std::vector<std::u16string> got;
    while (f->GetLineW(buffer, 16))
        got.push_back(buffer);
    // Two lines of text, and a third, empty one for the single byte left over: the call succeeds,
    // copies no unit and moves to the end, so the loop stops.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0],
        u"\xFEFF"
        u"1 \x00AB"
        u"a\r");
    EXPECT_EQ(got[1], u"2 b\r");
    EXPECT_EQ(got[2], u"");
    EXPECT_TRUE(f->Eof());

    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    auto cut = MakeFile(std::string("a\0b\0c\0d\0", 8));
    ASSERT_TRUE(cut->GetLineW(buffer, 3));
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(cut->position, 6u); // two units copied, one skipped
}

TEST_F(FileSystemTest, OpenFromResourseKeepsThreeCharacterExtensions)
{
    WriteFile(work / "levels/l01/l01.lvl", "level");
    WriteFile(work / "dot.dir/x.lvl", "dotted");
    struct Case {
        const char* path;
        const char* content; // null: fails
    };
    // The name is cut three characters behind its dot, so l01.lvlXYZ opens l01.lvl. The dot that
    // counts is the one in the file name, not the one in dot.dir. A name without an extension, or
    // with one of two characters, fails.
    const Case cases[] = {
        { "levels/l01/l01.lvl", "level" },
        { "Levels\\L01\\L01.lvlXYZ", "level" },
        { "dot.dir/x.lvl", "dotted" },
        { "levels/l01/l01", nullptr },
        { "levels/l01/l01.lv", nullptr },
        { "levels/l01/l02.lvl", nullptr },
    };
    for (const Case& c : cases) {
        // Starts at a value that no case expects, so a size that was not filled in is noticed.
        uint32_t size = 99;
        FILE* f = OpenFromResourse(c.path, &size);
        if (!c.content) {
            EXPECT_EQ(f, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(size, std::strlen(c.content));
        std::fclose(f);
    }
    EXPECT_EQ(OpenFromResourse(nullptr, nullptr), nullptr);
}

TEST_F(FileSystemTest, OpenFromResourseRefusesNamesLeavingTheDataFolders)
{
    // Level names come from scene files (a portal's target) and comic names from level descriptions: a file
    // beside the data folder must not be reached through them, while a ".." that stays inside still opens.
    testing_support::TempDir beside; // a sibling of the data folder
    WriteFile(work / "levels/l01/l01.lvl", "level");
    WriteFile(beside / "outside.txt", "secret");
    // The folder path ends with a slash, so its own filename would be empty; parent_path takes the
    // slash off first.
    const std::string besideName = std::filesystem::path(beside.path()).parent_path().filename().string();
    const std::string outside = beside / "outside.txt";
    const std::string inside = work / "levels/l01/l01.lvl";
    const std::string longName = "levels/" + std::string(600, 'a') + ".txt";
    struct Case {
        std::string path;
        bool opens;
    };
    // What counts is where the name ends up, not whether it contains "..": in levels/../../ the
    // first step cancels levels and the second leaves the folder. Full paths are judged the same
    // way, so the one inside opens. The long name has 7 + 600 + 4 = 611 characters and is refused.
    const Case cases[] = {
        { "levels/../../" + besideName + "/outside.txt", false },
        { "levels\\..\\..\\" + besideName + "\\outside.txt", false },
        { "../" + besideName + "/outside.txt", false },
        { outside, false },
        { "levels/l01/../l01/l01.lvl", true },
        { inside, true },
        { longName, false },
    };
    for (const Case& c : cases) {
        FILE* f = OpenFromResourse(c.path.c_str(), nullptr);
        EXPECT_EQ(f != nullptr, c.opens) << c.path;
        if (f)
            std::fclose(f);
    }
}

TEST(GetRelFileName, CutsBehindTheDelimiter)
{
    ScopedTestLog log;
    auto LogText = [&] { return log.Text(); };
    // The name is put into small letters with forward slashes before the search, and the slash
    // behind the delimiter is cut off with it.
    EXPECT_EQ(getRelFileName("c:\\Game\\Levels\\L01\\l01.lvl", "levels"), "l01/l01.lvl");
    EXPECT_EQ(getRelFileName("c:/game/levels/l01/l01.lvl", ""), "");
    EXPECT_EQ(getRelFileName("", "levels"), "");
    // Without a match the whole name comes back, normalised, and the log says so. An empty name or
    // delimiter gives an empty result instead.
    EXPECT_EQ(getRelFileName("data/Maps/X.map", "levels"), "data/maps/x.map");
    EXPECT_NE(LogText().find("getRelFileName (data/maps/x.map) not contain delims (levels)"), std::string::npos);
    // The message carries this source tag as text and is matched literally, so changing the tag
    // means changing this line too.
    EXPECT_NE(LogText().find("file_system:608"), std::string::npos);
}
