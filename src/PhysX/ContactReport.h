// Collision groups, actor groups and the scene callbacks of the physics manager: the contact and trigger
// dispatch through 23 x 23 handler tables, contact modification, the SDK's output stream, and the memory
// streams that mesh cooking writes and the SDK reads.
#pragma once

#include "platform/physics/physics.h"

#include <cstdint>
#include <vector>

class Physics;

// Collision groups (shape groups, 0..31); the script API's CollisionID masks are 1 << group.
enum CollisionGroup : uint16_t {
    kGroupTerrain = 0,
    kGroupStatic = 1,
    kGroupDynamic = 2,
    kGroupDoor = 4,
    kGroupMover = 7,
    kGroupPerson = 8,
    kGroupHeroShield = 9,
    kGroupRagdoll = 13,
    kGroupTool = 14,
    kGroupVehicle = 15,
    kGroupRope = 17,
    kGroupNoBodyCollision = 18,
    kGroupVolume19 = 21,
    kGroupVolume21 = 22,
    kGroupWaterTrigger = 23,
    kGroupVolumeTrigger = 24,
    kGroupVolume4 = 25,
    kGroupFreeRagdoll = 26,
};

// Actor groups (0..22, the index range of the handler tables).
enum ActorGroup : uint16_t {
    kActorGroupStatic = 1,
    kActorGroupDynamic = 2,
    kActorGroupRagdoll = 3,
    kActorGroupVehicle = 6,
    kActorGroupStaticMesh = 7,
    kActorGroupVolume17 = 9,
    kActorGroupVolume19 = 11,
    kActorGroupController = 12,
    kActorGroupWater = 13,
    kActorGroupAIObject = 15,
    kActorGroupLadder = 16,
    kActorGroupGravity = 17,
    kActorGroupDamageZone = 18,
    kActorGroupVolume4 = 19,
    kActorGroupVolume21 = 21,
    kActorGroupRagdoll2 = 22,
};

constexpr int kActorGroupCount = 23;
constexpr int kHandlerTableSize = kActorGroupCount * kActorGroupCount; // 529

using ContactHandler = void (*)(phys::ContactPair& pair, uint32_t events);
using TriggerHandler = void (*)(phys::Shape& triggerShape, phys::Shape& otherShape, uint32_t status);

// Applies the game's group collision matrix to a scene.
void SetupGroupCollisionMatrix(phys::Scene& scene);
// Applies the game's actor-group pair flags (contact reports) to a scene.
void SetupActorGroupPairFlags(phys::Scene& scene);

class ContactReport final : public phys::UserContactReport {
public:
    explicit ContactReport(Physics& owner);
    void onContactNotify(phys::ContactPair& pair, uint32_t events) override;

    // Entry (group0, group1); false (nothing set) for a group out of range.
    bool setHandler(int group0, int group1, ContactHandler handler);
    ContactHandler getHandler(int group0, int group1) const;
    void clear();

private:
    void dispatchActor(phys::Actor* actor, phys::Actor* other, phys::ContactPair& pair, uint32_t events, bool& stop);

    Physics& m_owner;
    ContactHandler m_handlers[kHandlerTableSize] = {};
};

class TriggerReport final : public phys::UserTriggerReport {
public:
    void onTrigger(phys::Shape& triggerShape, phys::Shape& otherShape, phys::TriggerStatus status) override;

    bool setHandler(int triggerGroup, int otherGroup, TriggerHandler handler);
    TriggerHandler getHandler(int triggerGroup, int otherGroup) const;
    void clear();

private:
    TriggerHandler m_handlers[kHandlerTableSize] = {};
};

class ContactModify final : public phys::UserContactModify {
public:
    bool onContactConstraint(uint32_t& changeFlags, const phys::Shape* shape0, const phys::Shape* shape1,
        uint32_t featureIndex0, uint32_t featureIndex1, phys::ContactCallbackData& data) override;
};

class ErrorStream final : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode code, const char* message, const char* file, int line) override;
    phys::AssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;
};

// A growing heap block that cooking stores into. Its read calls read nothing.
class MemoryWriteBuffer final : public phys::Stream {
public:
    MemoryWriteBuffer() = default;

    uint8_t readByte() const override { return 0; }
    uint16_t readWord() const override { return 0; }
    uint32_t readDword() const override { return 0; }
    float readFloat() const override { return 0; }
    double readDouble() const override { return 0; }
    void readBuffer(void*, uint32_t) const override { }

    phys::Stream& storeByte(uint8_t b) override { return append(&b, 1); }
    phys::Stream& storeWord(uint16_t w) override { return append(&w, 2); }
    phys::Stream& storeDword(uint32_t d) override { return append(&d, 4); }
    phys::Stream& storeFloat(float f) override { return append(&f, 4); }
    phys::Stream& storeDouble(double f) override { return append(&f, 8); }
    phys::Stream& storeBuffer(const void* buffer, uint32_t size) override { return append(buffer, size); }

    uint32_t currentSize() const { return uint32_t(m_data.size()); }
    uint32_t maxSize() const { return m_capacity; }
    const uint8_t* data() const { return m_data.data(); }

private:
    phys::Stream& append(const void* bytes, uint32_t size);

    std::vector<uint8_t> m_data;
    uint32_t m_capacity = 0;
};

// Reads a memory block from the start; its store calls do nothing. Reads past the end give zeros.
class MemoryReadBuffer final : public phys::Stream {
public:
    MemoryReadBuffer(const uint8_t* data, uint32_t size)
        : m_data(data)
        , m_size(data ? size : 0)
    { }

    uint8_t readByte() const override;
    uint16_t readWord() const override;
    uint32_t readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, uint32_t size) const override;

    phys::Stream& storeByte(uint8_t) override { return *this; }
    phys::Stream& storeWord(uint16_t) override { return *this; }
    phys::Stream& storeDword(uint32_t) override { return *this; }
    phys::Stream& storeFloat(float) override { return *this; }
    phys::Stream& storeDouble(double) override { return *this; }
    phys::Stream& storeBuffer(const void*, uint32_t) override { return *this; }

    uint32_t position() const { return m_pos; }

private:
    // A value of the next sizeof(T) bytes, as readBuffer gives them.
    template <typename T> T readValue() const;

    const uint8_t* m_data;
    uint32_t m_size;
    mutable uint32_t m_pos = 0;
};
