// Brains that act on the person's body: the suffer brain's short additive hit pose, the spine brain that bends
// the upper body towards a look point, and the teeth brain that throws debris from a bone that is hit and can
// knock off what hangs on it.
#pragma once

#include "Entity/Brain/CBrain.h"
#include "Entity/SimClock.h"
#include "core/math_helpers.h"

#include <string>

class XmlNode;

constexpr int kSufferBrainType = 8;
constexpr int kTeethBrainType = 23;

class CSufferBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CSufferBrain();
    // Fades the hit pose out over 0.2 s.
    void Update() override;
    // A suffer event of kind 1 starts the hit pose; never consumes.
    bool OnEvent(CEvent* event) override;

    bool IsActive() const { return m_active; }

private:
    void OnSuffer(const CEvent& event);

    CAlarmTimer m_fade;
    bool m_active = false;
};

class CSpineBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CSpineBrain();
    // Moves the look point towards a seen target (or the point ahead) and hands it to the person.
    void Update() override;
    // The point 500 ahead and 80 up in the person's frame; rebuilds the person frame and, out of local mode,
    // takes the look point into that frame.
    vector3 DefaultLookPoint();

    bool IsTracking() const { return m_tracking; }
    bool IsLocalMode() const { return m_localMode; }
    const vector3& GetLookPoint() const { return m_lookPoint; }

private:
    bool m_tracking = false;
    bool m_localMode = true;
    vector3 m_lookPoint;
    vector3 m_localLookPoint { 0.0f, 80.0f, 500.0f };
    vector3 m_defaultLocalPoint { 0.0f, 80.0f, 500.0f };
    gfx::Matrix m_personFrame = gfx::Matrix::Identity();
};

class CTeethBrain : public CBrain {
public:
    // Its record in a saved game's entities file.
    template <class Archive> void serialize(Archive& ar, unsigned version);
    CTeethBrain();
    // Reads "parts" (the debris definition) and "remove_tool" (the bone whose attachment is knocked off).
    explicit CTeethBrain(XmlNode* description);
    // Damage on the bone: debris on about every second hit; never consumes.
    bool OnEvent(CEvent* event) override;

    bool IsRemoved() const { return m_removed; }

private:
    void OnDamage(const CEvent& event);

    bool m_remove = false;
    bool m_removed = false;
    std::string m_bone = "Bip01 Head";
    std::string m_parts = "teeth";
};
