// The main hero's script state and abilities.
#pragma once

class HeroStateAbilities {
public:
    HeroStateAbilities();
    ~HeroStateAbilities();
    void DrawEffects();
};
