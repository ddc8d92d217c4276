/*
 * Compresses named blocks of bytes into numbered part files and writes one binary index that
 * locates them. CollectFolder can supply the blocks from a directory tree, and WritePacks turns
 * them into packs, passing names through NormalizeName unless the options say otherwise. Index and
 * parts grow in memory and go to disk only once the last entry has been placed, so a rejected
 * entry leaves existing pack files as they were.
 */
#include "pack_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace fs = std::filesystem;

namespace pack_writer {

namespace {

// Shifts fix the byte order as little-endian on any host: 500000000 (0x1DCD6500) is stored as 00
// 65 CD 1D.
void PutU32(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
    out += char((v >> 16) & 0xFF);
    out += char((v >> 24) & 0xFF);
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// message.
bool Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

} // namespace

std::string NormalizeName(const std::string& name)
{
    std::string out;
    for (char c : name) {
        if (c == '\\')
            c = '/';
        // Comes after the backslash conversion, so mixed runs collapse too: "a\/b" becomes "a/b".
        // A leading run keeps one slash.
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        out += c;
    }
    return out;
}

bool WritePacks(
    const std::string& outDir, const std::vector<PackSource>& files, const PackOptions& options, std::string* error)
{
    std::error_code ec;
    // The error code is not examined here; a folder that could not be made shows up when the index
    // fails to open.
    fs::create_directories(outDir, ec);
    std::vector<std::string> parts; // contents of each part
    std::string index;
    PutU32(index, uint32_t(files.size()));
    for (const PackSource& file : files) {
        const std::string name = options.normalizeNames ? NormalizeName(file.name) : file.name;
        if (name.empty() || name.size() > 511)
            return Fail(error, "bad name length for \"" + name + "\"");
        if (file.data.size() > 0xFFFFFFF0u)
            return Fail(error, "file too large: " + name);
        // compressBound gives the worst case, so the buffer suffices; compress2 then overwrites
        // packedLength with the real size.
        uLongf packedLength = compressBound(uLong(file.data.size()));
        std::string packed(packedLength, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedLength, file.data.data(), uLong(file.data.size()),
                options.level)
            != Z_OK)
            return Fail(error, "zlib failed on " + name);
        packed.resize(packedLength);
        // The reader sizes its buffer as unpacked + 1 % + 12; tiny files may pack larger than that.
        const uint64_t bound = uint64_t(file.data.size()) + file.data.size() / 100 + 12;
        // The division drops fractions: 1050 bytes allow 1050 + 10 + 12 = 1072.
        if (packed.size() > bound)
            return Fail(error, "packed stream of " + name + " exceeds the read bound");
        if (packed.size() > kPartSize)
            return Fail(error, "packed stream of " + name + " exceeds a part");

        size_t part = file.part >= 0 ? size_t(file.part) : 0;
        // First fit, searched from part 0 for each file: streams of 300, 300 and 100 million bytes
        // land in parts 0, 1 and 0.
        if (file.part < 0)
            while (part < parts.size() && parts[part].size() + packed.size() > kPartSize)
                ++part;
        // A requested part may lie past the end; the skipped ones stay empty but are still
        // written.
        if (parts.size() <= part)
            parts.resize(part + 1);
        // Only a requested part can fail here, since the search stops at one with room or at a new
        // one.
        if (parts[part].size() + packed.size() > kPartSize)
            return Fail(error, "part " + std::to_string(part) + " is full");
        // The index holds 32-bit offsets into the parts taken as one stream: the last byte must be addressable.
        const uint64_t position = uint64_t(part) * kPartSize + parts[part].size();
        // Part 8 starts at 4000000000 and can hold 294967296 bytes before this limit.
        if (position + packed.size() > uint64_t(UINT32_MAX) + 1)
            return Fail(error, "offset of " + name + " in part " + std::to_string(part) + " is beyond 32 bits");
        const uint32_t offset = uint32_t(position);
        parts[part] += packed;

        // Entry layout: name length, name without terminator, unpacked size, packed size, offset.
        PutU32(index, uint32_t(name.size()));
        index += name;
        PutU32(index, uint32_t(file.data.size()));
        PutU32(index, uint32_t(packed.size()));
        PutU32(index, offset);
    }
    // An empty list still yields an index with count 0 and an empty part 0.
    if (parts.empty())
        parts.resize(1);

    auto writeFile = [&](const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        return bool(out);
    };
    const std::string dir = outDir.empty() || outDir.back() == '/' ? outDir : outDir + "/";
    if (!writeFile(dir + "Resourse.info", index))
        return Fail(error, "cannot write " + dir + "Resourse.info");
    for (size_t i = 0; i < parts.size(); ++i)
        if (!writeFile(dir + "Resourse.pak" + std::to_string(i), parts[i]))
            return Fail(error, "cannot write part " + std::to_string(i));
    return true;
}

// Directory order is unspecified, so the entry order may differ between systems. An iteration
// error ends the walk with what was gathered so far.
std::vector<PackSource> CollectFolder(const std::string& sourceDir)
{
    std::vector<PackSource> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(sourceDir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        PackSource source;
        source.name = fs::relative(it->path(), sourceDir, ec).generic_string();
        std::ifstream in(it->path(), std::ios::binary);
        source.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        files.push_back(std::move(source));
    }
    return files;
}

} // namespace pack_writer
