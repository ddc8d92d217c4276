// The script GUI's owner: elements, frame texts and the pointer.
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

// The script GUI owner created by the game manager; null while there is none.
ScripInterfaceManager* GetScripInterfaceManager();
