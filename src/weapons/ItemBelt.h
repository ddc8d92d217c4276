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
// The belt's sneak flag: the hero moves at its sneak speeds.
bool IsItemBeltSneaking();
void ReleaseItemBelt();

// Deletes the carried-over item belt file "wp.tmp".
void DeleteItemBeltTemp();
// The laser-aim direction values of the hero's tool when it has a laser sight, else null.
float* HeroLaserAimValues();
