// AI objects placed in the level and their manager; the navigation points (the links of patrol paths) are
// declared here, the other kinds in AIObjects.h. Game-tick thread and the level load.
#pragma once

#include "core/math_helpers.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace boost::serialization {
class access;
}

namespace AIObjectType {
enum Type : int32_t {
    None = 0,
    CoverPoint = 1,
    CornerCover = 2,
    Navigation = 3,
    Door = 4,
    MineTrap = 5,
    Interactive = 6,
};
}

class SpecAIObject {
public:
    explicit SpecAIObject(AIObjectType::Type type);
    // For loading: no name, type 0.
    SpecAIObject();
    SpecAIObject(const SpecAIObject&) = delete;
    SpecAIObject& operator=(const SpecAIObject&) = delete;
    virtual void Update(float /*dt*/) { }
    virtual void OnLoaded() { }
    virtual ~SpecAIObject() = default;

    // An empty name becomes "noname"; both rebuild the display name.
    void SetName(const std::string& name);
    void SetId(int32_t id);

    int32_t GetId() const { return m_id; }
    AIObjectType::Type GetType() const { return m_type; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetDisplayName() const { return m_displayName; }
    const vector3& GetPosition() const { return m_position; }
    void SetPosition(const vector3& position);
    bool Updates() const { return m_updates; }
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy) { m_busy = busy; }
    const gfx::Matrix& GetPose() const { return m_pose; }

protected:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    int32_t m_id = -1;
    AIObjectType::Type m_type = AIObjectType::None;
    std::string m_name = "dummy";
    std::string m_displayName;
    bool m_busy = false;
    bool m_secondFlag = false;
    vector3 m_position;
    gfx::Matrix m_pose = gfx::Matrix::Identity();
    int32_t m_reserved = -1;
    bool m_updates = false;
};

// A point of a patrol path: points sharing a path name form one path, ordered by their links.
class AIObjNavigation : public SpecAIObject {
public:
    AIObjNavigation();

    // From the level's Nak model n (not checked): name "Navigation object [n]", pose from the model's
    // position and angles, path name from the model's name. Always succeeds.
    bool SetupFromNak(int n);
    void SetNext(AIObjNavigation* point);
    void SetPrev(AIObjNavigation* point);
    void SetPathName(const std::string& name) { m_pathName = name; }
    void SetNakIndex(int32_t n) { m_nakIndex = n; }

    int32_t GetNakIndex() const { return m_nakIndex; }
    std::string GetPathName() const { return m_pathName; }
    AIObjNavigation* GetNext() const { return m_next; }
    AIObjNavigation* GetPrev() const { return m_prev; }
    int32_t GetNextId() const { return m_nextId; }
    int32_t GetPrevId() const { return m_prevId; }

private:
    friend class boost::serialization::access;
    template <class Archive> void serialize(Archive& ar, unsigned int version);

    int32_t m_nakIndex = -1;
    vector3 m_direction;
    vector3 m_angles;
    AIObjNavigation* m_next = nullptr;
    AIObjNavigation* m_prev = nullptr;
    int32_t m_nextId = -1;
    int32_t m_prevId = -1;
    std::string m_pathName;
};

class AIObjectManager {
public:
    // Builds the level's objects from its Nak models.
    AIObjectManager();
    ~AIObjectManager();
    AIObjectManager(const AIObjectManager&) = delete;
    AIObjectManager& operator=(const AIObjectManager&) = delete;

    void CreateFromLevel();
    // Deletes every object; the id counter keeps its value.
    void Clear();
    // Gives the object the next id and keeps it (owned) after the objects of its type.
    void Register(SpecAIObject* object);
    // Updates the objects that ask for updates; a mine trap that has exploded is deleted at once.
    void Update(float dt);
    // Every object of the type in registration order into out; false when none.
    bool GetAll(AIObjectType::Type type, std::vector<SpecAIObject*>& out) const;
    // Every object of the type within the radius of the point (the radius included), in registration order;
    // false when none.
    bool FindInRadius(
        AIObjectType::Type type, const vector3& point, float radius, std::vector<SpecAIObject*>& out) const;
    // The first object with the id; null when none.
    [[nodiscard]] SpecAIObject* FindById(int32_t id) const;
    // Links each navigation point to the point of the Nak model its first joint slot names (link type 29).
    void LinkNavigation();
    // Writes every object as a text archive of the serialization library (the ".aiobjsav" part of a saved
    // game); false when the stream fails.
    bool Save(std::ostream& out) const;
    // Replaces the objects with those of a stream that Save wrote, tells each it was loaded and links the
    // navigation points. False, with the current objects kept, for a damaged or cut-off stream.
    bool Load(std::istream& in);

private:
    std::multimap<AIObjectType::Type, SpecAIObject*> m_objects;
    int32_t m_nextId = 0;
};

namespace phys {
class Actor;
}
// Tells every mine trap AI object that `actor` is being removed.
void AIMineTrapsActorRemoved(const phys::Actor* actor);
// Creates a mine trap at the pose (4x4, row by row) on the actor of that group (1, 2 or 7) and object id and
// registers it with the level's object manager; false when no trap was made.
bool CreateMineTrap(const float pose[16], void* actor, uint32_t actorGroup, int32_t objectId);
// A bullet hit the trigger actor of a mine trap (the actor's user data): an armed trap goes off.
void AIMineTrapShot(void* trap);
