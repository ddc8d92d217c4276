// Owner of the script GUI elements.
#pragma once

class ScripInterfaceManager {
public:
    ScripInterfaceManager();
    ~ScripInterfaceManager();
};
