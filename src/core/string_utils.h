// String helpers the whole program shares: formatting (always in the "C" locale), substrings,
// narrow/wide conversions, lower-casing, folder listings and the counted aligned allocator.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// printf-style formatting into the caller's buffer of `capacity` bytes; the text is cut to fit and always
// terminated. Returns the number of characters written (without the terminator).
int FormatString(char* buffer, size_t capacity, const char* format, ...) __attribute__((format(printf, 3, 4)));

template <size_t N>
int FormatString(char (&buffer)[N], const char* format, ...) = delete; // pass the capacity explicitly

// printf-style formatting into one of 16 ring buffers of 4096 bytes (at most 4095 characters, longer texts
// are cut). The text stays valid for 16 further calls on the same thread; each thread has its own ring.
const char* StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Characters [from, to) of text, or empty when the range is not inside it. The result lives in a string of
// the calling thread, overwritten by the next SubString or StringLeft on that thread.
const std::string& SubString(const std::string& text, int from, int to);
// The first count characters of text, or empty when count is outside 0..length. Same storage as SubString.
const std::string& StringLeft(const std::string& text, int count);

// Narrow text (UTF-8) to the game's UTF-16 text and back, into buffers the caller frees with free().
// Invalid UTF-8 bytes are taken as Latin-1 characters. Null in gives null out.
char16_t* NarrowToWideBuffer(const char* text);
char* WideToNarrowBuffer(const char16_t* text);
std::string WideToString(const std::u16string& text);
std::u16string StringToWide(const std::string& text);

// Lowers A to Z in place, nothing else.
void ToLowerInPlace(std::string& text);

// Files (not folders) of one folder, not recursive, sorted by name: full paths (the folder completed
// against the working folder, "/" and the name) and bare names. Returns their count; 0 for a missing folder.
int ListDirectoryFiles(const std::string& folder, std::vector<std::string>& fullPaths, std::vector<std::string>& names);

// Aligned block of size bytes, or null (size 0 gives null and is not counted). Counted until AlignedFree.
void* AlignedAlloc(size_t size, size_t alignment);
void AlignedFree(void* block);
// Blocks handed out by AlignedAlloc and not yet freed (the "Mall:%d" status line).
int AlignedAllocCount();
