// Gun turrets mounted on a bone of a Nak model: object behaviours that swing the gun towards the player
// within their limits and fire bullets at a set rate while the line of fire is clear. Game-tick thread; the
// mount follows the model from the draw pass.
#pragma once

#include "Entity/Misc/ObjectBehaviors.h"
#include "Entity/Misc/turret_aim.h"
#include "Entity/SimClock.h"

#include <string>

class XmlNode;

class CTurretOBehavior : public CObjectBehavior {
public:
    struct TTurretDesc : TTurretGun {
        bool notrace = false; // fire without testing the line of fire
    };

    CTurretOBehavior(int nak, std::string bone);
    // For a saved game's reading only.
    CTurretOBehavior();

    // Reads the description file's root element; false (the defaults kept) when the file does not load.
    bool LoadDesc(const std::string& fileName);
    // Reads the element's keys (missing keys keep their values), rebuilds the local frame, loads the meshes and
    // sets the fire period; null does nothing.
    void ParseDesc(const XmlNode* element);
    // Aims and fires; finished once the Nak model is destroyed or without an entity manager.
    bool Update() override;
    // Takes the mount from the model's freshly posed bone.
    void OnNakMoved(int nak) override;
    void Attach(CObjectBehaviorList* list) override;

    gfx::Matrix mount = gfx::Matrix::Identity(); // world matrix of the mounting bone
    bool mounted = false; // the mount was taken from the model at least once
    std::string boneName;
    bool lineOfFireClear = false;
    CAlarmTimer fireTimer;
    TTurretDesc desc;
    vector3 aim { 1.0f, 0.0f, 0.0f }; // the gun's direction in the turret's own frame
    int nakIndex = -1;
    gfx::Matrix gun = gfx::Matrix::Identity(); // the gun's world matrix of the last update
};
