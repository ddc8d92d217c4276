// Writes ".msh" files field by field from a plain description: the sample meshes of data/ and the
// fixtures of the tests. Every block is written in file order with the record lengths given here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace meshgen {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>; // x, y, z, w
using Mat4 = std::array<float, 16>; // row-major, row vectors

Mat4 Identity();
Mat4 TranslationMatrix(float x, float y, float z);

struct Bone {
    std::string name;
    std::string parent = "Scene Root";
    Mat4 inverseBind = Identity();
    Mat4 bindPose = Identity();
    Vec3 attachTranslation {}, attachRotation {}, attachScale { 100.0f, 100.0f, 100.0f };
    std::vector<uint16_t> rigidVertices;
    std::vector<uint32_t> rotationKeys; // one per frame
    std::vector<uint32_t> positionKeys; // one per frame
    Vec3 hitBoxHalfExtents {};
    Vec3 hitBoxOffset {}, hitBoxRotation {}; // bind space; rotation as pitch, yaw, roll in degrees
    bool ragdoll = false;
    Vec3 ragdollPosition {}, ragdollRotation {}; // degrees
    uint8_t ragdollKind = 0; // collider: 0 box, 1 cylinder, 2 capsule, 3 sphere
    Vec3 ragdollSize {}; // centimetres
    float ragdollRadius = 0.0f, ragdollHeight = 0.0f, ragdollMass = 0.0f;
    int32_t ragdollParent = -1; // -1: no parent
};

struct Weight {
    uint16_t vertex = 0;
    std::vector<std::pair<uint16_t, float>> influences; // bone, weight
};

struct Clip {
    float start = 0.0f, end = 0.0f, hold = -1.0f, speed = 30.0f;
    int32_t next = 0;
};

struct Collider {
    int slot = 0;
    Vec3 position {}, size {}, rotation {}; // rotation in degrees
    uint8_t kind = 0;
    float radius = 0.0f, height = 0.0f;
};

struct Morph {
    int slot = 0;
    std::string name;
    std::vector<uint16_t> vertices;
    std::vector<Vec3> targets;
};

struct Patch {
    std::vector<Vec3> positions;
    std::vector<uint16_t> indices;
    std::vector<uint16_t> triangleValues;
    Vec3 boxMin {}, boxMax {};
};

struct Material {
    std::string diffuse;
    std::string normalMap, heightMap;
    uint8_t blend = 0, alphaRef = 128, cull = 1;
    float specularPower = 32.0f;
    uint8_t selfIllum = 0;
    int32_t materialValue = 0;
    uint8_t loadOption = 0; // 1: the game draws into the texture while it runs
    uint8_t aviSelector = 0; // non-zero: diffuse names an AVI clip played with mode aviSelector - 1
};

struct Subset {
    std::vector<uint16_t> indices; // three per triangle
    Material material;
};

struct MeshFile {
    uint32_t version = 258;
    std::string signature = "Zandar engine v1";
    uint32_t reservedVertexCount = 0;
    std::vector<Vec3> positions, normals, tangents, binormals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<uint16_t> indices; // whole mesh, three per triangle
    uint32_t frameCount = 0;
    std::vector<Quat> rotationKeys;
    std::vector<Vec3> positionKeys;
    Mat4 baseTransform = Identity();
    std::vector<Bone> bones;
    std::vector<Weight> weights;
    uint8_t oldCull = 1, oldBlend = 0, oldAlphaRef = 128;
    uint8_t bump = 0;
    float scale = 1.0f;
    Material oldMaterial;
    std::vector<std::pair<int, Clip>> clips; // clip number, clip
    std::vector<Collider> colliders;
    std::vector<std::pair<int, std::string>> attachedSlots; // file slot 0..127, mesh name
    std::vector<Morph> morphs;
    std::vector<Patch> patches; // at most two
    int32_t gameMaterial = -1;
    int32_t objectType = 0;
    float lodDistance = 3000.0f;
    float extraYaw = 0.0f; // degrees
    uint8_t effectMesh = 0;
    std::vector<Subset> subsets; // version 258 and later
    // Record lengths written before the raw records.
    uint32_t boneRecordLength = 476;
    uint32_t materialRecordLength = 1924;
};

// The file bytes.
std::vector<uint8_t> Write(const MeshFile& mesh);
// The sample meshes: a static one-bone box, a skinned figure, and a mesh with patches, morphs, colliders
// and a ragdoll block.
MeshFile SampleBox();
MeshFile SampleFigure();
MeshFile SampleRig();
// A loose crate of half size `half` (cm) with one box collider around it, model kind 2 (a body of its own).
MeshFile SampleCrate(float half);
// A 50 cm box with its collider whose model type makes an interactive AI object of it.
MeshFile SampleTerminal();
// A turret's mount: a crate of half size 15 whose one bone, "turret_mount", carries the gun.
MeshFile SampleTurretMount();
// A turret's gun: a bar 4 cm thick running 40 cm along +x from its pivot, no collider.
MeshFile SampleTurretGun();
// A closed-topped upright cylinder standing on y = 0 (no bottom), one bone, no animation: a static model.
MeshFile SampleBarrel(float radius, float height, int sides);
// A door leaf of model type 24 (a two-way AI door): 10 thick along x and 150 high about the origin, 100 wide from
// its hinge at the origin along +z, with its collider; its clips swing it about the hinge by the door's motion
// states.
MeshFile SampleDoor();
// A small marker box of model type 25: a navigation point of a patrol path (never drawn, no body).
MeshFile SampleNavigationMarker();
// A cover point's marker: the navigation marker's box as model type 23 (a cover point of the AI).
MeshFile SampleCoverMarker();
// The sample truck's body: a hull 300 long (x, its forward axis), 50 high and 150 wide about its centre, with its
// collider, of model type 10 (a vehicle's body).
MeshFile SampleTruckBody();
// A wheel of the sample truck: a disc-like box (48 high and long, 20 wide) with its collider, of model type 11; the
// collider's half diagonal, about 35.4, is the wheel's radius.
MeshFile SampleTruckWheel();

} // namespace meshgen
