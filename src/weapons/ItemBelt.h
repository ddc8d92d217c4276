// The hero's item belt.
#pragma once

class ItemBelt {
public:
    void updateInput();
    void updateFov();
    void updateCloseCombat();
};

// The belt singleton, or null while it does not exist.
ItemBelt* GetItemBelt();
void ReleaseItemBelt();
