// Every data file is opened by name through the one FileSystem: from the resource packs
// ("Resourses/Resourse.info" + "Resourses/Resourse.pak<N>", zlib-packed entries) or from the disk
// below the working folder, read whole into memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace os {
class CriticalSection;
}

// One entry of the pack index; the same 12 bytes in memory and in the index file.
struct PackEntry {
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0;
    uint32_t offset = 0; // in the pack parts taken as one stream; part = offset / kPackPartSize
};
static_assert(sizeof(PackEntry) == 12);

constexpr uint32_t kPackPartSize = 500000000u;
// Longest name of a record in the pack index or the missing list.
constexpr int32_t kMaxPackNameLength = 511;

// Bytes a pack read reserves for an entry: the unpacked size plus 1 % plus 12 (zlib's worst case).
// Computed in 64 bits so that a large entry cannot wrap it around.
inline uint64_t PackReadBound(uint32_t unpackedSize)
{
    return uint64_t(unpackedSize) + uint64_t(unpackedSize) / 100 + 12;
}

// Deflate turns at most about 1,032 bytes into one packed byte: an entry claiming more data than its
// stream could hold is damaged.
constexpr uint64_t kMaxInflateRatio = 1032;

// True when an entry's sizes fit each other: the stream fits the read bound of the unpacked size, and
// a zlib stream of packedSize bytes can inflate to unpackedSize bytes.
inline bool PackEntrySizesPossible(const PackEntry& entry)
{
    return uint64_t(entry.packedSize) <= PackReadBound(entry.unpackedSize)
        && uint64_t(entry.unpackedSize) <= uint64_t(entry.packedSize) * kMaxInflateRatio;
}

// A whole file in memory with its own read position. Owned by the caller from Open to Close.
class FsFile {
public:
    // Takes a malloc'ed buffer of at least size + 2 bytes; writes the two terminating zero bytes.
    FsFile(uint8_t* buffer, uint32_t size, const PackEntry* entry);
    ~FsFile();
    FsFile(const FsFile&) = delete;
    FsFile& operator=(const FsFile&) = delete;

    // Copies up to count whole elements; returns the number of elements copied (0 for element size 0).
    size_t Read(void* destination, size_t elementSize, size_t count);
    // origin 0: from the start, 1: from the position, 2: back from the end. 0 or -1.
    int Seek(long offset, int origin);
    const uint8_t* Data() const { return data; }
    bool Eof() const { return position >= size; }
    bool WouldPassEnd(uint32_t n) const { return uint64_t(position) + n > size; }
    // One narrow line into buffer (capacity in bytes); false at the end of the data.
    bool GetLine(char* buffer, size_t capacity);
    // One UTF-16 line into buffer (capacity in 16-bit units); false at the end of the data.
    bool GetLineW(char16_t* buffer, size_t capacity);

    uint32_t size = 0;
    uint32_t packedSize = 0;
    uint32_t offset = 0;
    uint8_t* data = nullptr; // always followed by two zero bytes
    uint32_t position = 0;
    std::string name;
};

class FileSystem {
public:
    // Reads the pack index and the missing list and opens the pack parts (paths relative to the working folder).
    FileSystem();
    ~FileSystem();
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    // The file, or null. forceDisk skips the packs. Nothing is logged: the caller reports a miss. A name whose
    // ".." parts climb above the working folder is refused (by Exists too).
    FsFile* Open(const std::string& name, bool forceDisk = false);
    bool Exists(const std::string& name);
    // Frees the file and sets the caller's pointer to null; null is allowed.
    void Close(FsFile*& file);
    // Non-zero = look in the packs first.
    uint8_t& UsePacks() { return m_usePacks; }
    // Writes "Resourses/not_found.txt" and "Resourses/from_disc.txt".
    void WriteReport();

    // Numbers for the developer report and tests.
    size_t IndexSize() const;
    size_t PackPartCount() const;
    bool IsMissing(const std::string& normalizedName);
    // Tests only: the lock of one pack part's shared handle (null when there is no such part).
    os::CriticalSection* PackPartLockForTests(size_t part);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint8_t m_usePacks = 1;
};

// The one file system, created on the first call (on the main thread, before other threads run).
FileSystem* GetFileSystem();
// Destroys it (persisting the missing list when it changed) and clears the pointer.
void DestroyFileSystem();

// True, with a log line, when a name that comes from a script or a data file reaches outside the data folder
// (the working folder) and the user data folder: ".." parts climbing above where the name starts, or an
// absolute name that lies in neither folder. Slashes and backslashes count alike. Readers that open such names
// on disk without the file system check them.
bool NameLeavesDataFolders(const std::string& name);
// True when a name a script writes to lies inside the user data folder (an absolute name below it that does not
// climb out); otherwise false with a log line. Scripts write nowhere else: not over the game's data.
bool NameInUserDataFolder(const std::string& name);

// Opens a file on disk directly for binary reading (extension kept to three characters); size out may be null.
FILE* OpenFromResourse(const char* path, uint32_t* sizeOut);
// The part of path behind delimiter and its separator ("levels" in c:/game/levels/l01/l01.lvl -> l01/l01.lvl).
std::string getRelFileName(const std::string& path, const std::string& delimiter);
