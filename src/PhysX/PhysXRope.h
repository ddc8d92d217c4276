// Ropes: chains of upright capsule segments held end to end by spherical joints with limits and springs.
// Scripts create them, fasten segments to Nak models and loosen them again. Lengths in metres.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <list>
#include <vector>

struct RopeConfig {
    float pos[3] = { 0, 0, 0 }; // base point
    float height = 10.0f; // straight part of one capsule
    float radius = 4.0f;
    int32_t numsegs = 10;
    float density = 2000.0f; // 0: static segments
    float spring = 500.0f;
    float damper = 0.5f;
};

class PhysXRope {
public:
    explicit PhysXRope(const RopeConfig& config);
    ~PhysXRope();
    PhysXRope(const PhysXRope&) = delete;
    PhysXRope& operator=(const PhysXRope&) = delete;

    // Builds the segments and the chain joints in `scene`.
    void build(phys::Scene& scene);
    // Fastens segment `seg` to Nak model `nak`'s actor, (2r + h) x seg above segment 0's current position.
    void attachSegment(int nak, int seg);
    void detachSegment(int seg);
    // Detaches every attached segment.
    void detach();

    const RopeConfig& config() const { return m_config; }
    const std::vector<phys::Actor*>& segments() const { return m_segments; }
    const std::vector<phys::Joint*>& joints() const { return m_joints; }
    const std::list<phys::Joint*>& attachments() const { return m_attachments; }
    bool isAttached(int seg) const { return seg >= 0 && size_t(seg) < m_attached.size() && m_attached[size_t(seg)]; }

private:
    phys::Joint* createRopeJoint(phys::Actor* a, phys::Actor* b, const phys::Vec3& anchor);

    RopeConfig m_config;
    std::vector<phys::Actor*> m_segments;
    std::vector<phys::Joint*> m_joints;
    uint32_t m_segmentCount = 0;
    std::list<phys::Joint*> m_attachments;
    uint8_t m_created = 0;
    std::vector<uint8_t> m_attached;
    float m_r = 0;
    float m_h = 0;
    phys::Scene* m_scene = nullptr;
};
