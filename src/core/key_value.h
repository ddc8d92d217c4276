// Key/value text files ("[section]" headers and "key = value" lines) and the value parsers that turn
// their texts into numbers, vectors and lists, falling back to the caller's defaults.
#pragma once

#include "core/math_helpers.h"

#include <map>
#include <string>
#include <vector>

using ConfigSection = std::map<std::string, std::string>;
// Section name -> keys; lines before the first header belong to the section "".
using ConfigSections = std::map<std::string, ConfigSection>;

// Reads the file (read-only, straight from disk) into sections; the output is cleared first and always holds
// the section "". A file that does not open leaves only that empty section. Nothing is logged.
void ParseConfigFile(ConfigSections& sections, const std::string& path, const char* separators, bool trim);
// The same for a text already in memory (a file read through the file system).
void ParseConfigText(ConfigSections& sections, const std::string& text, const char* separators, bool trim);
// The same, keeping every line of a repeated key (in file order, after the keys before it in byte order); false
// when the file does not open.
using ConfigMultiSection = std::multimap<std::string, std::string>;
using ConfigMultiSections = std::map<std::string, ConfigMultiSection>;
bool ParseConfigFileAll(ConfigMultiSections& sections, const std::string& path, const char* separators, bool trim);

// The number in text, or the default when text is no number or has anything around it. "C" locale.
float StringToFloat(const std::string& text, float defaultValue);
int StringToInt(const std::string& text, int defaultValue);

struct FloatPair {
    float first = 0.0f;
    float second = 0.0f;
};
// Tokens split at blanks and commas: exactly two give the pair, anything else (0, 0).
FloatPair StringToFloat2(const std::string& text);
// Exactly three tokens give x, y, z; anything else (0, 0, 0).
vector3 StringToVec3(const std::string& text);

// Splits text at ";" (empty tokens dropped) into trimmed items; the output is cleared first and stays empty
// when name or text is empty.
void SplitList(const std::string& name, const std::string& text, std::vector<std::string>& out);
