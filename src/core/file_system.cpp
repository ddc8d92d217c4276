#include "core/file_system.h"

#include "core/LogMgr.h"
#include "menu/user_data_dir.h"
#include "platform/os/mapped_file.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"
#include "platform/os/threads.h"
#include "render/resource_paths.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

const char* const kIndexFile = "Resourses/Resourse.info";
const char* const kPackPrefix = "Resourses/Resourse.pak";
const char* const kDefaultMissingList = "Resourses/NotExist.info";
const char* const kMissingListName = "NotExist.info";

std::string PackPartName(size_t part)
{
    return kPackPrefix + std::to_string(part);
}

bool ReadInt32(FILE* f, int32_t& value)
{
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    value = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    return true;
}

bool ReadUint32(FILE* f, uint32_t& value)
{
    int32_t v = 0;
    if (!ReadInt32(f, v))
        return false;
    value = uint32_t(v);
    return true;
}

// True when ".." parts of a (normalised) relative name climb above the folder it is taken from: names that
// come from scripts and level files must not reach files outside the data folder.
bool ClimbsOut(const std::string& name)
{
    int depth = 0;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        if (slash == std::string::npos)
            slash = name.size();
        const std::string_view part(name.data() + pos, slash - pos);
        if (part == "..") {
            if (--depth < 0)
                return true;
        } else if (!part.empty() && part != ".")
            ++depth;
        pos = slash + 1;
    }
    return false;
}

// Lower-case form of a folder with one trailing slash, as normalised names are compared.
std::string FolderPrefix(std::string folder)
{
    NormalizePath(folder);
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// True when a (normalised) name reaches a file outside the data folder (the working folder) and the user data
// folder: ".." parts climbing above where the name starts, or an absolute name (a leading slash or backslash)
// that lies in neither folder. Logged, since names come from scripts, level and save files.
bool OutsideDataFolders(const std::string& name)
{
    bool outside = ClimbsOut(name);
    if (!outside && !name.empty() && name[0] == '/') {
        outside = true;
        for (const std::string& root : { FolderPrefix(os::CurrentDir()), FolderPrefix(GetUserDataDir()) })
            if (name.size() > root.size() && name.compare(0, root.size(), root) == 0) {
                outside = ClimbsOut(name.substr(root.size()));
                break;
            }
    }
    if (outside)
        LOG_ERROR("File name \"%.200s\" reaches outside the data folders; it is not opened", name.c_str());
    return outside;
}

enum class NameRead { Ok, End, Damaged };

// One length-prefixed name of the index or the missing list. A length outside 0..511 means the file
// is damaged: nothing behind it can be trusted.
NameRead ReadName(FILE* f, std::string& name)
{
    int32_t length = 0;
    if (!ReadInt32(f, length))
        return NameRead::End;
    if (length < 0 || length > kMaxPackNameLength)
        return NameRead::Damaged;
    char buffer[kMaxPackNameLength + 1] = {};
    if (std::fread(buffer, 1, size_t(length), f) != size_t(length))
        return NameRead::End;
    buffer[length] = 0;
    name = buffer; // up to the first zero byte
    return NameRead::Ok;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// FsFile

FsFile::FsFile(uint8_t* buffer, uint32_t size_, const PackEntry* entry)
    : size(size_)
    , packedSize(entry ? entry->packedSize : 0)
    , offset(entry ? entry->offset : 0)
    , data(buffer)
{
    data[size] = 0;
    data[size + 1] = 0;
}

FsFile::~FsFile()
{
    std::free(data);
}

size_t FsFile::Read(void* destination, size_t elementSize, size_t count)
{
    if (elementSize == 0 || position >= size)
        return 0;
    // Clamp the count before multiplying, so a huge count cannot wrap the byte total around.
    const size_t remaining = (size - position) / elementSize;
    if (count > remaining)
        count = remaining;
    const size_t bytes = elementSize * count;
    if (bytes)
        std::memcpy(destination, data + position, bytes);
    position += uint32_t(bytes);
    return count;
}

int FsFile::Seek(long offset_, int origin)
{
    int64_t target = 0;
    switch (origin) {
    case 0:
        target = offset_;
        break;
    case 1:
        target = int64_t(position) + offset_;
        break;
    case 2:
        target = int64_t(size) - offset_;
        break;
    default:
        return -1;
    }
    if (target < 0 || target > int64_t(size))
        return -1;
    position = uint32_t(target);
    return 0;
}

// Takes characters up to and including one that is zero or is followed by a line feed. An empty line
// comes back joined to the next one, starting with its line feed; a cut line loses one character.
// Callers rely on both, so they stay.
bool FsFile::GetLine(char* buffer, size_t capacity)
{
    if (Eof() || capacity == 0)
        return false;
    const uint32_t left = size - position;
    uint32_t length = 0;
    for (uint32_t i = position;; ++i) {
        ++length;
        if (data[i] == 0 || data[i + 1] == '\n')
            break;
        if (length >= left) // the two zero bytes end the scan anyway; no need to go further
            break;
    }
    if (length > left)
        length = left;
    const size_t copied = std::min<size_t>(length, capacity - 1);
    std::memcpy(buffer, data + position, copied);
    buffer[copied] = 0;
    position = uint32_t(std::min<uint64_t>(uint64_t(position) + copied + 1, uint64_t(size) + 1));
    return true;
}

bool FsFile::GetLineW(char16_t* buffer, size_t capacity)
{
    if (Eof() || capacity == 0)
        return false;
    const uint32_t units = (size - position) / 2;
    auto unitAt = [this](uint32_t index) {
        const uint8_t* p = data + position + size_t(index) * 2;
        return char16_t(p[0] | p[1] << 8);
    };
    uint32_t length = 0;
    for (uint32_t i = 0; i < units; ++i) {
        ++length;
        if (unitAt(i) == 0 || (i + 1 < units && unitAt(i + 1) == 10))
            break;
    }
    const size_t copied = std::min<size_t>(length, capacity - 1);
    for (size_t i = 0; i < copied; ++i)
        buffer[i] = unitAt(uint32_t(i));
    buffer[copied] = 0;
    position = uint32_t(std::min<uint64_t>(uint64_t(position) + 2 * copied + 2, uint64_t(size) + 2));
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// FileSystem

struct FileSystem::Impl {
    std::map<std::string, PackEntry> index;
    std::set<std::string> missing;
    // Names of the missing list that came from an earlier run and were not looked for in this one.
    std::set<std::string> missingUnchecked;
    std::set<std::string> fromDisc;
    bool missingChanged = false;
    std::vector<FILE*> packs;
    // Read-only views of the parts (empty when a part cannot be mapped: its handle is read instead).
    std::vector<std::unique_ptr<os::MappedFile>> packViews;
    std::vector<std::unique_ptr<os::CriticalSection>> packLocks;
    os::CriticalSection indexLock;
    os::CriticalSection listLock;

    void LoadIndex();
    void LoadMissingList();
    void SaveMissingList();
    const PackEntry* FindEntry(const std::string& name);
    bool IsMissing(const std::string& name);
    void NoteNames(const std::string* missingName, const std::string* fromDiscName);
    bool ReadFromPack(const std::string& name, FsFile*& out);
    bool ReadFromDisk(const std::string& name, bool useMissingList, bool usePacks, FsFile*& out);
};

void FileSystem::Impl::LoadIndex()
{
    FILE* f = os::OpenFile(kIndexFile, "rb");
    if (!f)
        return;
    int32_t count = 0;
    if (!ReadInt32(f, count))
        LOG_ERROR("Resource index \"%s\" is too short to hold its record count; the packs are not used", kIndexFile);
    else if (count < 0)
        LOG_ERROR(
            "Resource index \"%s\" gives a negative record count (%d); the packs are not used", kIndexFile, int(count));
    else {
        for (int32_t i = 0; i < count; ++i) {
            std::string name;
            const NameRead r = ReadName(f, name);
            if (r == NameRead::Damaged) {
                LOG_ERROR("Resource index \"%s\" is damaged at record %d of %d (bad name length); the rest is ignored",
                    kIndexFile, int(i), int(count));
                break;
            }
            PackEntry entry;
            if (r == NameRead::End || !ReadUint32(f, entry.unpackedSize) || !ReadUint32(f, entry.packedSize)
                || !ReadUint32(f, entry.offset)) {
                // A short read means the file ended: every further record would fail the same way.
                LOG_ERROR("Resource index \"%s\" ends inside record %d of %d", kIndexFile, int(i), int(count));
                break;
            }
            if (!PackEntrySizesPossible(entry)
                || uint64_t(entry.offset % kPackPartSize) + entry.packedSize > kPackPartSize) {
                LOG_ERROR("Resource index entry \"%s\" has impossible sizes (packed %u, unpacked %u, offset %u); "
                          "it is read from disk",
                    name.c_str(), entry.packedSize, entry.unpackedSize, entry.offset);
                continue;
            }
            index.emplace(name, entry); // the first entry of a name stays
        }
    }
    std::fclose(f);
}

void FileSystem::Impl::LoadMissingList()
{
    const std::string userList = GetUserDataDir() + kMissingListName;
    FILE* f = os::OpenFile(userList, "rb");
    if (!f) {
        const std::string defaultList = os::ResolvePath(kDefaultMissingList);
        if (os::FileExists(defaultList))
            os::CopyFileTo(defaultList, userList, true);
        f = os::OpenFile(userList, "rb");
        if (!f)
            return;
    }
    int32_t count = 0;
    if (ReadInt32(f, count)) {
        for (int32_t i = 0; i < count; ++i) {
            std::string name;
            const NameRead r = ReadName(f, name);
            if (r == NameRead::Damaged)
                LOG_ERROR(
                    "Missing-file list \"%s\" is damaged at record %d; the rest is ignored", userList.c_str(), int(i));
            if (r != NameRead::Ok)
                break;
            missing.insert(name);
        }
    }
    std::fclose(f);
    missingUnchecked = missing;
}

void FileSystem::Impl::SaveMissingList()
{
    std::lock_guard<os::CriticalSection> lock(listLock);
    std::vector<uint8_t> bytes;
    auto put32 = [&bytes](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(uint8_t(v >> shift));
    };
    put32(uint32_t(missing.size()));
    for (const std::string& name : missing) {
        put32(uint32_t(name.size()));
        bytes.insert(bytes.end(), name.begin(), name.end());
    }
    // Written beside the old list and moved over it: a failed write keeps the previous list.
    const std::string path = GetUserDataDir() + kMissingListName;
    if (!os::ReplaceFileContents(path, bytes.data(), bytes.size()))
        LOG_ERROR("Could not write the missing list \"%s\"; the previous one is kept", path.c_str());
}

const PackEntry* FileSystem::Impl::FindEntry(const std::string& name)
{
    std::lock_guard<os::CriticalSection> lock(indexLock);
    auto it = index.find(name);
    return it == index.end() ? nullptr : &it->second;
}

// A name noted missing in an earlier run is looked for once more in this one: the file may have been
// installed since. Names noted in this run stay refused without touching the disk.
bool FileSystem::Impl::IsMissing(const std::string& name)
{
    std::lock_guard<os::CriticalSection> lock(listLock);
    if (!missing.count(name))
        return false;
    if (missingUnchecked.erase(name) && os::DataFileExists(name)) {
        missing.erase(name);
        missingChanged = true;
        return false;
    }
    return true;
}

void FileSystem::Impl::NoteNames(const std::string* missingName, const std::string* fromDiscName)
{
    std::lock_guard<os::CriticalSection> lock(listLock);
    if (missingName) {
        missing.insert(*missingName);
        missingUnchecked.erase(*missingName);
        missingChanged = true;
    }
    if (fromDiscName)
        fromDisc.insert(*fromDiscName);
}

bool FileSystem::Impl::ReadFromPack(const std::string& name, FsFile*& out)
{
    const PackEntry* found = FindEntry(name);
    if (!found)
        return false;
    const PackEntry entry = *found;
    const size_t part = entry.offset / kPackPartSize;
    const long local = long(entry.offset - part * kPackPartSize);
    if (part >= packs.size()) {
        LOG_ERROR("Resource \"%s\" lies in pack part %u, which is not there", name.c_str(), unsigned(part));
        return false;
    }
    const uint64_t bound = PackReadBound(entry.unpackedSize);
    if (!PackEntrySizesPossible(entry))
        return false; // rejected when the index was read; kept as a guard for the buffer below
    uint8_t* unpacked = static_cast<uint8_t*>(std::malloc(size_t(bound)));
    if (!unpacked) {
        LOG_ERROR("Out of memory reading \"%s\" (%llu bytes) from the packs", name.c_str(),
            static_cast<unsigned long long>(bound));
        return false;
    }

    bool read = false;
    uLongf length = uLongf(bound);
    int result = Z_ERRNO;
    auto inflateFrom = [&](const uint8_t* stream) {
        read = true;
        result = uncompress(unpacked, &length, stream, uLong(entry.packedSize));
    };
    // Reads the stream through a stream handle into a buffer of its own, then inflates it.
    auto readThrough = [&](FILE* f) {
        std::unique_ptr<uint8_t, decltype(&std::free)> packed(
            static_cast<uint8_t*>(std::malloc(std::max<size_t>(entry.packedSize, 1))), std::free);
        if (packed && std::fseek(f, local, SEEK_SET) == 0
            && (entry.packedSize == 0 || std::fread(packed.get(), entry.packedSize, 1, f) == 1))
            inflateFrom(packed.get());
    };
    os::CriticalSection& lock = *packLocks[part];
    if (lock.TryEnter()) {
        // The part's shared view: the stream is inflated straight from the mapped file.
        const os::MappedFile& view = *packViews[part];
        if (view.Data()) {
            if (view.Covers(uint64_t(local) + entry.packedSize))
                inflateFrom(view.Data() + local);
        } else {
            readThrough(packs[part]);
        }
        lock.Leave();
    } else if (FILE* own = os::OpenFile(PackPartName(part), "rb")) {
        // Another thread reads this part: take a handle of our own instead of waiting.
        readThrough(own);
        std::fclose(own);
    }

    if (!read || result != Z_OK || length > bound - 2) {
        std::free(unpacked);
        LOG_ERROR("Resource \"%s\" could not be read from pack part %u (%s); it is read from disk", name.c_str(),
            unsigned(part), read ? "damaged zlib stream" : "short read");
        return false;
    }
    out = new (std::nothrow) FsFile(unpacked, uint32_t(length), &entry);
    if (!out) {
        std::free(unpacked);
        return false;
    }
    return true;
}

bool FileSystem::Impl::ReadFromDisk(const std::string& name, bool useMissingList, bool usePacks, FsFile*& out)
{
    if (useMissingList && IsMissing(name))
        return false;
    FILE* f = os::OpenFile(name, "rb");
    if (!f)
        return false;
    const long length = os::StreamLength(f);
    if (length < 0 || uint64_t(length) > 0xFFFFFFF0u) {
        std::fclose(f);
        LOG_ERROR("File \"%s\" cannot be read whole (length %ld)", name.c_str(), length);
        return false;
    }
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size_t(length) + 2));
    if (!buffer) {
        std::fclose(f);
        LOG_ERROR("Out of memory reading \"%s\" (%ld bytes)", name.c_str(), length);
        return false;
    }
    const size_t got = std::fread(buffer, 1, size_t(length), f);
    std::fclose(f);
    out = new (std::nothrow) FsFile(buffer, uint32_t(got), nullptr);
    if (!out) {
        std::free(buffer);
        return false;
    }
    if (usePacks)
        NoteNames(nullptr, &name);
    return true;
}

FileSystem::FileSystem()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->LoadIndex();
    m_impl->LoadMissingList();
    if (!os::DirExists(os::ResolvePath("Resourses/")))
        os::CreateDirs("Resourses");
    // Parts are only ever read: opening them read-only keeps a write-protected install working.
    for (size_t n = 0;; ++n) {
        FILE* f = os::OpenFile(PackPartName(n), "rb");
        if (!f)
            break;
        m_impl->packs.push_back(f);
        m_impl->packViews.push_back(std::make_unique<os::MappedFile>());
        m_impl->packViews.back()->Map(f, PackPartName(n).c_str());
        m_impl->packLocks.push_back(std::make_unique<os::CriticalSection>());
    }
}

FileSystem::~FileSystem()
{
    if (m_impl->missingChanged)
        m_impl->SaveMissingList();
    for (FILE* f : m_impl->packs)
        std::fclose(f);
}

FsFile* FileSystem::Open(const std::string& name, bool forceDisk)
{
    std::string n = name;
    NormalizePath(n);
    if (OutsideDataFolders(n))
        return nullptr;
    FsFile* file = nullptr;
    const bool usePacks = m_usePacks != 0;
    if (!usePacks || forceDisk) {
        // Opens that force the disk bypass the missing list: it is filled by pack look-ups only.
        m_impl->ReadFromDisk(n, !forceDisk, usePacks, file);
    } else if (!m_impl->ReadFromPack(n, file) && !m_impl->ReadFromDisk(n, true, usePacks, file)) {
        if (!m_impl->IsMissing(n))
            m_impl->NoteNames(&n, nullptr);
    }
    if (file)
        file->name = n;
    return file;
}

bool FileSystem::Exists(const std::string& name)
{
    std::string n = name;
    NormalizePath(n);
    if (OutsideDataFolders(n))
        return false;
    if (m_impl->FindEntry(n))
        return true;
    if (m_impl->IsMissing(n))
        return false;
    if (os::DataFileExists(n))
        return true;
    if (m_usePacks != 0)
        m_impl->NoteNames(&n, nullptr);
    return false;
}

void FileSystem::Close(FsFile*& file)
{
    delete file;
    file = nullptr;
}

void FileSystem::WriteReport()
{
    std::lock_guard<os::CriticalSection> lock(m_impl->listLock);
    auto write = [](const char* path, const std::set<std::string>& names) {
        FILE* f = os::OpenFile(path, "wt");
        if (!f)
            return;
        for (const std::string& name : names)
            std::fprintf(f, "     %s\n", name.c_str());
        std::fclose(f);
    };
    write("Resourses/not_found.txt", m_impl->missing);
    write("Resourses/from_disc.txt", m_impl->fromDisc);
}

size_t FileSystem::IndexSize() const
{
    return m_impl->index.size();
}

size_t FileSystem::PackPartCount() const
{
    return m_impl->packs.size();
}

bool FileSystem::IsMissing(const std::string& normalizedName)
{
    std::lock_guard<os::CriticalSection> lock(m_impl->listLock);
    return m_impl->missing.count(normalizedName) != 0;
}

os::CriticalSection* FileSystem::PackPartLockForTests(size_t part)
{
    return part < m_impl->packLocks.size() ? m_impl->packLocks[part].get() : nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// The one instance and the plain path helpers

namespace {
FileSystem* g_fileSystem = nullptr;
}

FileSystem* GetFileSystem()
{
    if (!g_fileSystem)
        g_fileSystem = new (std::nothrow) FileSystem();
    return g_fileSystem;
}

void DestroyFileSystem()
{
    delete g_fileSystem;
    g_fileSystem = nullptr;
}

bool NameLeavesDataFolders(const std::string& name)
{
    std::string n = name;
    NormalizePath(n);
    return OutsideDataFolders(n);
}

bool NameInUserDataFolder(const std::string& name)
{
    std::string n = name;
    NormalizePath(n);
    const std::string root = FolderPrefix(GetUserDataDir());
    const bool inside
        = n.size() > root.size() && n.compare(0, root.size(), root) == 0 && !ClimbsOut(n.substr(root.size()));
    if (!inside)
        LOG_ERROR("File name \"%.200s\" lies outside the user data folder; it is not written", n.c_str());
    return inside;
}

FILE* OpenFromResourse(const char* path, uint32_t* sizeOut)
{
    if (!path)
        return nullptr;
    std::string name(path, strnlen(path, 511));
    // The extension is kept to three characters. Only the file name's own dot counts: folders such as
    // "~/.local" or "./levels" must not cut the path.
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    if (dot == std::string::npos || name.size() - dot < 4)
        return nullptr;
    name.resize(dot + 4);
    // Level and comic names come from scene files and level descriptions: never open outside the data folders.
    if (NameLeavesDataFolders(name))
        return nullptr;
    FILE* f = os::OpenFile(name, "rb");
    if (!f)
        return nullptr;
    if (sizeOut) {
        const long length = os::StreamLength(f);
        *sizeOut = length < 0 ? 0 : uint32_t(length);
    }
    return f;
}

std::string getRelFileName(const std::string& path, const std::string& delimiter)
{
    if (path.empty() || delimiter.empty())
        return {};
    std::string normalized = path;
    NormalizePath(normalized);
    const size_t at = normalized.find(delimiter);
    if (at == std::string::npos) {
        LogWrite(
            3, "getRelFileName (" + normalized + ") not contain delims (" + delimiter + ")", "file_system", 608, true);
        return normalized;
    }
    const size_t from = at + delimiter.size() + 1;
    return from >= normalized.size() ? std::string() : normalized.substr(from);
}
