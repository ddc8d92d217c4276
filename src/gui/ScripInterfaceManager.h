// Owner of the script GUI elements.
#pragma once

#include <cstdint>
#include <string>

class ScripInterfaceManager {
public:
    ScripInterfaceManager();
    ~ScripInterfaceManager();

    // Widens the text and queues it for this frame's drawing at (x, y) with the font, colour and value.
    void AddFrameText(int font, float x, float y, const std::string& text, uint32_t colour, int value);
};
