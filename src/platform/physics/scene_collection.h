// Saving and restoring a set of actors and joints of a scene in our own XML file format (TinyXML).
// A collection holds copies of the descriptors (actors with their bodies and current state, shapes,
// triangle and convex mesh data, the materials the shapes use, joints), not pointers into the scene.
#pragma once

#include "platform/physics/physics.h"

#include <memory>
#include <string>

namespace phys {

class SceneCollection;

enum class CollectionFileType : int {
    Binary = 0, // not written by this stand-in; loading it fails
    Xml = 1,
};

// What the restore tells its caller.
class CollectionNotify {
public:
    virtual ~CollectionNotify() = default;
    // An actor was created from the collection; userProperties is the text it was added with (may be empty).
    virtual void onActorCreated(Actor& actor, const char* userProperties) = 0;
    // Errors (isError) and warnings of saving, loading and instantiating.
    virtual void onError(bool isError, const char* text) = 0;
};

struct SceneCollectionDeleter {
    void operator()(SceneCollection* c) const;
};
using SceneCollectionPtr = std::unique_ptr<SceneCollection, SceneCollectionDeleter>;

// An empty collection. Never null.
SceneCollectionPtr CreateCollection();

// Copies the actor (pose, body state, shapes, meshes, materials) with its user-properties text.
// Adding an actor twice keeps the first copy. False for an actor without shapes.
bool AddActor(SceneCollection& collection, Actor& actor, const char* userProperties);

// Copies the joint. Its actors are matched to the collection's actors when the collection is restored;
// an actor that is not in the collection is found again in the scene by its name, else the joint ties to
// the world. Call after adding the joint's actors.
bool AddJoint(SceneCollection& collection, Joint& joint);

uint32_t GetActorCount(const SceneCollection& collection);
uint32_t GetJointCount(const SceneCollection& collection);
// The user-properties text of the collection's actor (empty for none); null past the last actor.
const char* GetActorUserProperties(const SceneCollection& collection, uint32_t index);

// Writes the collection to a file; false (with an error through notify) when it cannot be written.
bool SaveCollection(const SceneCollection& collection, const std::string& fileName, CollectionFileType type,
    CollectionNotify* notify = nullptr);

// Reads a collection; null (with an error through notify) for a missing, damaged or foreign file.
SceneCollectionPtr LoadCollection(
    const std::string& fileName, CollectionFileType type, CollectionNotify* notify = nullptr);

// Creates the collection's materials, meshes, actors (each reported to notify) and joints in the scene.
// rootPose, when given, is applied to every actor pose. False when any object could not be created
// (the rest is still created).
bool InstantiateCollection(const SceneCollection& collection, PhysicsSdk& sdk, Scene& scene,
    const Mat34* rootPose = nullptr, CollectionNotify* notify = nullptr);

} // namespace phys
