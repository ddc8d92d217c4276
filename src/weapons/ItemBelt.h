// The hero's item belt.
#pragma once

#include <string>

struct ItemBeltEntry;

class ItemBelt {
public:
    void updateInput();
    void updateFov();
    void updateCloseCombat();
    // The hero's cash; changeCash adds a signed amount and keeps the cash at 0 or above.
    int getCash() const;
    void changeCash(int amount);
    // The set shown in the hands (1 the weapon, 2 the item, 5 a carried object); -1 none.
    int selectedSet() const;
    void restoreWeapon();
    void selectNoWeapon();
    void forgetWeapon();
    void forgetItem();
    void dropCarried();
    // The entry of the item list with that name, null when none.
    const ItemBeltEntry* findItem(const std::string& name) const;
    // True when the weapon list holds an entry of that name.
    bool hasItem(const std::string& name) const;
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
