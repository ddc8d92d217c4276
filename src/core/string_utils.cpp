/*
 * Formats, cuts and converts strings, lists folders and counts aligned memory blocks. StrFormat,
 * SubString and StringLeft return views of per-thread storage that later calls overwrite, so a
 * caller who keeps a result must copy it. The two buffer conversions wrap StringToWide and
 * WideToString and hand out malloc memory that the caller owns. AlignedAlloc and AlignedFree share
 * one atomic counter and must be used as a pair for it to stay right.
 */
#include "core/string_utils.h"

#include "core/c_locale.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale.h>

namespace {

// The ring takes 16 * 4096 bytes, 64 KiB, in each thread.
constexpr int kRingSize = 16;
constexpr size_t kRingBufferSize = 4096;

// Both are per thread: the load thread formats and cuts strings while the main thread does the same.
thread_local char t_ring[kRingSize][kRingBufferSize];
thread_local int t_ringIndex = 0;
thread_local std::string t_subString;

// Atomic because, unlike the string storage, it is shared by the threads.
std::atomic<int> g_alignedBlocks { 0 };

} // namespace

int FormatString(char* buffer, size_t capacity, const char* format, ...)
{
    if (!buffer || capacity == 0)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = CLocaleVsnprintf(buffer, capacity, format, args);
    va_end(args);
    // A formatting error gives an empty string, not a half-written buffer.
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // The formatter returns the length the full text would have had. With capacity 8 and a text of
    // 10 characters, 7 were written, so 7 is returned.
    return size_t(n) < capacity ? n : int(capacity - 1);
}

const char* StrFormat(const char* format, ...)
{
    char* buffer = t_ring[t_ringIndex];
    t_ringIndex = (t_ringIndex + 1) % kRingSize;
    va_list args;
    va_start(args, format);
    if (CLocaleVsnprintf(buffer, kRingBufferSize, format, args) < 0)
        buffer[0] = 0;
    va_end(args);
    return buffer;
}

const std::string& SubString(const std::string& text, int from, int to)
{
    const int length = int(text.size());
    // The end is exclusive: 2 to 4 of "abcdef" gives "cd", and equal bounds give an empty string.
    if (from >= 0 && from <= length && to >= 0 && to <= length && from <= to)
        t_subString.assign(text, size_t(from), size_t(to - from));
    else
        t_subString.clear();
    return t_subString;
}

const std::string& StringLeft(const std::string& text, int count)
{
    if (count >= 0 && count <= int(text.size()))
        t_subString.assign(text, 0, size_t(count));
    else
        t_subString.clear();
    return t_subString;
}

std::u16string StringToWide(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        uint32_t cp = c;
        size_t extra = 0;
        bool valid = true;
        if (c >= 0x80) {
            // C0, C1 and F5 upward are left out, since they could begin only overlong forms or
            // values above 10FFFF. As an example, E2 82 AC has two further bytes and collects 2,
            // then 82, then 20AC (all hex).
            if (c >= 0xC2 && c <= 0xDF)
                extra = 1, cp = c & 0x1F;
            else if (c >= 0xE0 && c <= 0xEF)
                extra = 2, cp = c & 0x0F;
            else if (c >= 0xF0 && c <= 0xF4)
                extra = 3, cp = c & 0x07;
            else
                valid = false;
            for (size_t k = 1; valid && k <= extra; ++k) {
                if (i + k >= n || (s[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    cp = (cp << 6) | (s[i + k] & 0x3F);
            }
            // Smallest value that needs this many further bytes. E0 80 80 decodes to 0, below
            // 0x800, and is rejected as overlong; encoded surrogates are rejected too.
            static const uint32_t kMinimum[] = { 0, 0x80, 0x800, 0x10000 };
            if (valid && (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
                valid = false;
        }
        if (!valid) {
            // Just this one byte is consumed and the next is tried afresh, so a cut-off E2 82
            // gives U+00E2 and U+0082. Converting back yields their two-byte UTF-8 forms, not the
            // original bytes.
            out += char16_t(c); // a stray byte keeps its Latin-1 meaning
            ++i;
            continue;
        }
        // Above FFFF a surrogate pair is needed: 1F600 leaves F600, which splits into D83D and
        // DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += extra + 1;
    }
    return out;
}

std::string WideToString(const std::u16string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // The index test comes before the look at the next unit, so a high surrogate at the end
        // counts as lone. D83D DE00 joins to 1F600 again.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no narrow form
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

char16_t* NarrowToWideBuffer(const char* text)
{
    if (!text)
        return nullptr;
    const std::u16string wide = StringToWide(text);
    // One unit more than the text for the terminator. A failed allocation returns null, the same
    // as null input.
    auto* out = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
    if (out) {
        std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
        out[wide.size()] = 0;
    }
    return out;
}

char* WideToNarrowBuffer(const char16_t* text)
{
    if (!text)
        return nullptr;
    const std::string narrow = WideToString(text);
    auto* out = static_cast<char*>(std::malloc(narrow.size() + 1));
    if (out)
        std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    return out;
}

void ToLowerInPlace(std::string& text)
{
    // Bytes of multi-byte UTF-8 characters are 0x80 or above and so stay untouched.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

int ListDirectoryFiles(const std::string& folder, std::vector<std::string>& fullPaths, std::vector<std::string>& names)
{
    // Cleared before the folder is checked, so a missing folder leaves both lists empty.
    // Afterwards the same index in both lists means the same file.
    fullPaths.clear();
    names.clear();
    std::error_code ec;
    std::string complete = std::filesystem::absolute(os::ResolvePath(folder), ec).generic_string();
    if (ec || !os::DirExists(complete))
        return 0;
    // Trailing slashes go so that the join below adds just one: "/data/" gives "/data/a.txt". The
    // size test keeps the root from becoming empty.
    while (complete.size() > 1 && complete.back() == '/')
        complete.pop_back();
    int count = 0;
    for (const os::DirEntry& entry : os::ListDir(complete)) {
        if (entry.isDir)
            continue;
        fullPaths.push_back(complete + "/" + entry.name);
        names.push_back(entry.name);
        ++count;
    }
    return count;
}

void* AlignedAlloc(size_t size, size_t alignment)
{
    if (size == 0)
        return nullptr;
    // posix_memalign needs a power of two that is a multiple of the pointer size. Smaller requests
    // are raised, 4 to 8 on a 64-bit system; a larger value that is no power of two ends in null.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size) != 0)
        return nullptr;
    // Counted after success, so failed requests leave the count alone.
    ++g_alignedBlocks;
    return block;
}

void AlignedFree(void* block)
{
    // Null was not counted by AlignedAlloc, so it must not lower the count here.
    if (!block)
        return;
    --g_alignedBlocks;
    std::free(block);
}

int AlignedAllocCount()
{
    return g_alignedBlocks.load();
}
