// The main hero's script state and abilities.
#pragma once

class HeroStateAbilities {
public:
    HeroStateAbilities();
    ~HeroStateAbilities();
    void DrawEffects();
    // Releases the hero's shield actor (the killed-camera actor) when there is one.
    void ReleaseShieldActor();
};
