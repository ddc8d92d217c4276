// What the map scene's zoom reads of the main hero. Until the persons land, the body in persons/pending.cpp
// answers that there is no hero to read.
#pragma once

#include <cstdint>

struct HeroZoomInput {
    bool inputAllowed = false; // no weapon change, channel-B animation not 96, not driven by a controller
    bool canZoom = false; // the held tool zooms and the channel-B animation is not 124
    bool swallow = false; // the hero's swallow byte
    int32_t animationBank = 0;
    int32_t channelBAnimation = 0;
};

// Fills the main hero's values; false when there is no main hero.
[[nodiscard]] bool GetHeroZoomInput(HeroZoomInput* out);
