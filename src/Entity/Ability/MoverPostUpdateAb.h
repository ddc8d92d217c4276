// The post-physics movement ability (slot 4): copies the controller's feet back into the person record and
// answers where the entity's eyes are.
#pragma once

#include "Entity/CAbility.h"
#include "core/math_helpers.h"

class CMoverPostUpdateAb : public CAbility {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CMoverPostUpdateAb();
    void Update() override;
    // Eye position (centimetres), half a radius below the top of the capsule; zero without a controller.
    vector3 GetEyePosition() const;

private:
    bool m_started = false;
};
