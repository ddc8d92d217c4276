// The global animation helper: owns the soldier chooser and makes sector choosers. Created and destroyed
// with the entity manager (CreateAnimationHelper, DestroyAnimationHelper in ai_services.h).
#pragma once

class SectorAI;
class SoldierAH;

class CAnimationHelper {
public:
    CAnimationHelper();
    ~CAnimationHelper();
    CAnimationHelper(const CAnimationHelper&) = delete;
    CAnimationHelper& operator=(const CAnimationHelper&) = delete;

    // A new reloading SectorAI; the caller owns it.
    [[nodiscard]] SectorAI* CreateSectorAI() const;
    SoldierAH* GetSoldier() const { return m_soldier; }

private:
    SoldierAH* m_soldier = nullptr;
};

// The global helper; null outside the entity manager's life.
[[nodiscard]] CAnimationHelper* GetAnimationHelper();
