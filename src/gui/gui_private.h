// Helpers the GUI sources share: description-file tokens and the 1024 x 768 layout units.
#pragma once

#include "Entity/CVar.h"
#include "core/xml_tree.h"

#include <string>
#include <vector>

class ScripInterfaceManager;

namespace gui_detail {

inline std::vector<CVar> Tokens(const XmlAttribute& attribute)
{
    std::vector<CVar> out;
    attribute.SplitValue(out);
    return out;
}

constexpr float kLayoutX = 1.0f / 1024.0f;
constexpr float kLayoutY = 0.0013020834f; // 1/768 as the layouts have always used it

// A description file as a tree, or null with a log row naming the file and the reader.
std::unique_ptr<XmlNode> LoadDescription(const std::string& file, const char* reader, const char* source);

// Makes manager the one GetScripInterfaceManager answers; returns the previous one.
ScripInterfaceManager* SwapCurrentManager(ScripInterfaceManager* manager);

} // namespace gui_detail
