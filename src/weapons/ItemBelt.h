// The hero's item belt.
#pragma once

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
