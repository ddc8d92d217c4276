// Brains that work on a character's body and surroundings rather than on its choice of behaviour: the robot's
// and the head brain's head turn, the melee hit detector of the marker brain, the light brain's measure of how
// lit the character is, and the attached brain that keeps a character on a bone of a Nak model.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"
#include "weapons/melee_sweep.h"

#include <string>
#include <utility>
#include <vector>

class XmlNode;
struct AnimMarker;

constexpr int kRobotBrainType = 13;
constexpr int kMarkerBrainType = 18;
constexpr int kLightBrainType = 20;

// The head turn shared by the robot and the head brain: the yaw of the aim point seen from the bone, limited
// to `limit` radians (0 beyond it or without an aim point), approached at `rate` from `turn`. Returns the new
// turn; the caller applies it to the bone.
float HeadTurnTowards(const gfx::Matrix& bonePose, const vector3& personPosition, const vector3* aimPoint, float limit,
    float rate, float turn);

class CRobotBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CRobotBrain();
    // Says "FOUNDTARGET" on every update with an entity of another team in sight.
    void Update() override;
    // Ping: the head follows the perception target (at most 100 degrees aside). Never consumes.
    bool OnEvent(CEvent* event) override;

    float GetHeadTurn() const { return m_headTurn; }

private:
    float m_headTurn = 0.0f;
};

class CHeadBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CHeadBrain();
    // Reads "bone", "angle", "speed", "view_time" and "ignore_time"; absent keys keep the defaults.
    explicit CHeadBrain(XmlNode* description);
    // Ping: turns the head bone towards the chosen target. Never consumes.
    bool OnEvent(CEvent* event) override;
    // The perception target; else the kept look target while its view time runs; else, once the pause is
    // over, a random nearby entity in view.
    CEntity* SelectTarget();

    float GetHeadTurn() const { return m_headTurn; }
    CEntity* GetLookTarget() const { return m_lookTarget; }
    void Relink(CEntity* owner) override;

private:
    CEntity* m_lookTarget = nullptr;
    float m_headTurn = 0.0f;
    int m_boneIndex = -1;
    float m_speed = 2.0f;
    float m_angle = 60.0f; // degrees
    std::string m_bone = "Bip01 Head";
    CAlarmTimer m_viewTimer;
    CAlarmTimer m_ignoreTimer;
    float m_viewTime = 5.0f;
    float m_ignoreTime = 2.0f;
};

class CMarkerBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CMarkerBrain();
    // While a "damage" marker of the playing entry is active: sweeps the marker bone's weapon segment over the
    // frames played since the last update and hits what it meets, once per object and marker window.
    void Update() override;

    // What each marker has hit already: (marker, game object).
    const std::vector<std::pair<const AnimMarker*, const void*>>& GetHitPairs() const { return m_hitPairs; }
    const std::vector<SweepSegment>& GetSegments() const { return m_segments; }
    // The person's tool while it holds any, else -1.
    int CurrentToolId() const;

private:
    void Sweep(float from, float to);
    bool TestHits();
    void ProcessHits();
    bool HasHit(const void* object) const;

    struct Hit {
        vector3 point;
        const void* object = nullptr; // the shape's game object
        int kind = -1;
        int material = -1;
        int person = -1;
        int bone = -1;
        float multiplier = 1.0f;
        int nak = -1;
        bool own = false;
    };

    std::string m_markerBone;
    int m_boneIndex = -1;
    const AnimMarker* m_marker = nullptr;
    std::vector<SweepSegment> m_segments;
    std::vector<SweepSegment> m_debugSegments;
    std::vector<Hit> m_hits;
    std::vector<std::pair<const AnimMarker*, const void*>> m_hitPairs;
};

class CLightBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CLightBrain();
    // The mean light around the tracked body point, scaled and offset by the level's values, into the
    // parameter ability.
    void Update() override;
};

class CAttachedBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CAttachedBrain();
    // Offset in the bone's frame (centimetres); yaw, pitch and roll in degrees.
    CAttachedBrain(int nak, std::string bone, float x, float y, float z, float yaw, float pitch, float roll);
    // Keeps the owner's person on the bone; once the Nak model is destroyed, asks for the owner's death on
    // every update until its die behaviour runs.
    void Update() override;

    bool IsMovementDisabled() const { return m_movementDisabled; }

private:
    void DisableMovement();

    int m_nak = -1;
    std::string m_bone;
    int m_boneIndex = -1;
    gfx::Matrix m_rotation = gfx::Matrix::Identity();
    vector3 m_offset;
    bool m_movementDisabled = false;
};
