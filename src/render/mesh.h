// Meshes: the ".msh" record with its bones, tracks, subsets and the tables the person, physics and
// level code read; the mesh table; posing, skinning and drawing.
#pragma once

#include "platform/gfx/math/vector_math.h"

#include <cstddef>
#include <cstdint>

namespace gfx {
class VertexBuffer;
class IndexBuffer;
} // namespace gfx

constexpr int kMeshSlots = 1024;
// Limits of the file's tables.
constexpr uint32_t kMaxMeshBones = 256;
constexpr int kMeshClipCount = 2048;
constexpr int kMeshColliderCount = 64;
constexpr int kMeshAttachedSlotCount = 128;
constexpr int kMeshMorphCount = 32;
// Per-bone tables of the person code (attachments, remaps) hold this many bones.
constexpr int kMeshBoneTableSize = 128;

// Sizes of the records as the file stores them (their first L bytes are stored).
constexpr size_t kMeshBoneFileSize = 476;
constexpr size_t kMeshSubsetFileSize = 408;
constexpr size_t kRagdollBoneFileSize = 188;
constexpr size_t kAttachedMeshSlotFileSize = 172;
constexpr size_t kMorphTargetFileSize = 164;
constexpr size_t kSurfacePatchFileSize = 108;
constexpr size_t kColliderShapeFileSize = 76;
constexpr size_t kMeshMaterialRecordSize = 1924;
constexpr size_t kBoneHitBoxFileSize = 408;
constexpr size_t kAnimClipFileSize = 44;

struct MeshBone {
    uint32_t rigidVertexCount = 0;
    uint16_t* rigidVertices = nullptr; // rigidVertexCount entries
    gfx::Matrix inverseBind; // model space to bone space
    char name[64] = {};
    char parentName[64] = {}; // "Scene Root" for the root bone
    gfx::Vector3 attachTranslation;
    gfx::Vector3 attachRotation; // degrees
    gfx::Vector3 attachScale; // percent
    int32_t parentIndex = -1;
    uint8_t animated = 0; // follows its track
    gfx::Matrix bindPose; // local matrix when no track drives it
    float ones[16] = {};
    gfx::Matrix lastLocal;
    uint8_t tag = 0;
    uint8_t lowerBody = 0; // 1: follows channel B, 0: channel A
};

struct BoneTrack {
    char name[64] = {};
    uint32_t* rotationKeyIndices = nullptr; // one per frame
    uint32_t* positionKeyIndices = nullptr; // one per frame
    gfx::Vector3 attachTranslation;
    gfx::Vector3 attachRotation;
    gfx::Vector3 attachScale;
    uint8_t valid = 0;
};

struct AnimClip {
    float startFrame = 0.0f;
    float endFrame = 0.0f;
    float holdFrame = 0.0f; // >= 0: stay on it at the clip's end, else go on with the next clip
    float speed = 0.0f; // frames per second
    int32_t nextClip = 0;
    uint8_t exists = 0;
    uint8_t personData[23] = {};
};

struct AnimationSet {
    uint32_t frameCount = 0;
    uint32_t trackCount = 0;
    BoneTrack* tracks = nullptr;
    uint32_t rotationKeyCount = 0;
    gfx::Quaternion* rotationKeys = nullptr;
    uint32_t positionKeyCount = 0;
    gfx::Vector3* positionKeys = nullptr;
    AnimClip clips[kMeshClipCount];
    int32_t tagOriginTrack = -1;
};

// A bone's box, placed in bind space by its offset and rotation: the hit tests and the person's bounds use the
// boxes whose has-box byte is set.
struct BoneHitBox {
    uint8_t hasBox = 0; // the first byte of the box's name: 0 (no name) leaves the box out of the hit tests
    uint8_t partKind = 0; // the body part the box stands for (damage multipliers of blows)
    uint8_t boneFlag = 0; // 1: the shot test leaves the box out while its person's box filter is on
    gfx::Vector3 offset;
    gfx::Vector3 rotation; // pitch, yaw, roll in degrees, as stored
    gfx::Vector3 halfExtents;
    gfx::Vector3 corners[8];
};

struct RagdollBone {
    uint8_t hasPart = 0;
    gfx::Vector3 position;
    gfx::Vector3 rotation; // radians
    // The part's collider and body, read by the ragdoll code.
    uint8_t colliderKind = 0; // 0 box, 1 cylinder, 2 capsule, 3 sphere
    gfx::Vector3 size; // centimetres
    float radius = 0.0f; // centimetres
    float height = 0.0f; // centimetres
    float mass = 0.0f;
    int32_t parentBone = -1;
    uint8_t hasParent = 0;
    float jointLimits[10] = {}; // radians
    int32_t partIndex = 0;
    gfx::Matrix localFrame;
};

struct ColliderShape {
    uint8_t used = 0;
    gfx::Vector3 position; // centimetres
    gfx::Vector3 size; // absolute values
    gfx::Vector3 rotation; // radians
    uint8_t kind = 0; // 0 box, 1 cylinder, others as the physics code reads them
    float radius = 0.0f;
    float height = 0.0f;
    uint8_t hasOwnMaterial = 0;
    int16_t gameMaterial = 0;
    uint8_t physicsFlag = 0;
    int32_t slot = 0;
};

struct AttachedMeshSlot {
    uint8_t used = 0;
    char fileName[131] = {};
    int32_t meshIndex = -1;
};

struct MorphTarget {
    char name[148] = {};
    uint16_t* vertices = nullptr;
    uint16_t count = 0;
    gfx::Vector3* targetPositions = nullptr;
    gfx::Vector3* basePositions = nullptr;
};

struct SurfacePatch {
    uint8_t used = 0;
    gfx::Vector3 direction { 0.0f, 0.0f, 1.0f };
    uint16_t triangleCount = 0;
    uint16_t* triangleValues = nullptr;
    uint16_t indexCount = 0;
    uint16_t* indices = nullptr;
    uint16_t vertexCount = 0;
    gfx::Vector3* positions = nullptr;
    float factor = 1.0f;
    gfx::Vector3 boxSize; // maximum minus minimum
    gfx::Vector3 boxMax;
    gfx::VertexBuffer* vertexBuffer = nullptr; // 24-byte vertices
};

// One material of the file, as stored (1924 bytes at most).
struct MeshMaterialRecord {
    uint8_t bytes[kMeshMaterialRecordSize] = {};

    const char* Name() const { return reinterpret_cast<const char*>(bytes); }
    const char* Text(size_t offset) const { return reinterpret_cast<const char*>(bytes + offset); }
    uint8_t Byte(size_t offset) const { return bytes[offset]; }
    float Float(size_t offset) const;
    int32_t Int(size_t offset) const;
    void SetFloat(size_t offset, float value);
    void SetInt(size_t offset, int32_t value);
};
// Offsets of the material record's fields.
namespace mat {
constexpr size_t kName = 0, kSelfIllum = 260, kScrollU = 264, kScrollV = 268, kNormalMap = 272, kNormalSlot = 528,
                 kHeightMap = 544, kDerivedSlot = 804, kHeightScale = 812, kSecondTexture = 816, kHasSecond = 1076,
                 kSecondParams = 1080, kSecondMode = 1088, kCubeMap = 1089, kHasCube = 1352, kCubeMode = 1353,
                 kMaterialValue = 1620, kNoShadow = 1624, kRelief = 1626, kBlend = 1904, kAlphaRef = 1905, kCull = 1906,
                 kOption1 = 1907, kOptionValue = 1908, kOption2 = 1916, kAviSelector = 1917, kLoadOption = 1918,
                 kOption3 = 1919, kSpecularPower = 1920;
}

struct MeshSubset {
    char materialName[256] = {};
    int32_t texture = -1; // model texture, or AVI texture when aviSelector is non-zero
    uint8_t selfIllum = 0;
    float scrollSpeedU = 0.0f, scrollSpeedV = 0.0f;
    float scrollOffsetU = 0.0f, scrollOffsetV = 0.0f;
    int32_t secondTexture = -1;
    uint8_t hasSecondTexture = 0;
    float secondParams[2] = {};
    uint8_t secondMode = 0;
    int32_t envCubeMap = -1;
    uint8_t hasEnvCubeMap = 0;
    uint8_t cubeMapMode = 0;
    int32_t materialValue = 0;
    uint8_t noShadow = 0;
    uint8_t reliefPresent = 0;
    int32_t reliefTexture = -1;
    float heightScale = 0.0f;
    uint8_t blendMode = 0; // 0 opaque, 1 alpha-tested, 2 alpha-blended, 3 additive
    uint8_t alphaRef = 0;
    uint8_t cullMode = 0; // 0 both sides, 1 normal, 2 reversed
    uint8_t option1 = 0;
    float optionValue = 0.0f;
    uint32_t zeroWord = 0;
    uint8_t option2 = 0;
    uint8_t aviSelector = 0;
    uint8_t loadOption = 0;
    uint8_t option3 = 0; // back-light flag of the effects
    float specularPower = 32.0f;
    int32_t normalMap = -1;
    int32_t animatedFrame = 0;
};

// In memory: influences sorted by weight, largest first.
struct VertexWeights {
    uint16_t vertex = 0;
    uint16_t count = 0;
    uint16_t* bones = nullptr;
    float* weights = nullptr;
};

// The part of a person's animation channel that drawing reads.
struct AnimChannel {
    float frame = 0.0f;
    uint8_t rangeBlend = 0;
    float rangeStart = 0.0f;
    float rangeEnd = 0.0f;
    float rangeFactor = 0.0f;
    float rangeSpeed = 0.0f;
    uint8_t blendWithPrevious = 0;
    float blendWeight = 1.0f; // 0 previous animation, 1 current
};

// The named bones a mesh remembers (-1 when missing).
struct MeshNamedBones {
    int32_t rightHand = -1, leftHand = -1, leftForearm = -1, rightForearm = -1, head = -1, rightFoot = -1,
            leftFoot = -1, root = -1, spine = -1, spine1 = -1, neck = -1, pelvis = -1;
};

struct Mesh {
    uint8_t poseCachedForInstancing = 0;
    uint8_t singlePoseCached = 0;
    uint8_t loaded = 0;

    // The header counts of the file.
    uint32_t reservedVertexCount = 0, triangleCount = 0, vertexCount = 0, reservedCount = 0, boneCount = 0,
             weightCount = 0, frameCount = 0, rotationKeyCount = 0, positionKeyCount = 0;
    gfx::Matrix baseTransform;
    MeshNamedBones named;

    uint32_t subsetCount = 0;
    MeshSubset* subsets = nullptr;
    uint16_t** subsetIndices = nullptr; // released after load
    uint32_t* subsetTriangleCounts = nullptr;
    gfx::IndexBuffer** subsetIndexBuffers = nullptr;

    gfx::VertexBuffer* paletteBuffer = nullptr;
    uint32_t paletteStride = 0; // 52 or 44
    uint8_t usePalette = 0; // palette skinning this draw
    uint8_t maxInfluences = 0; // 2..4
    gfx::VertexBuffer* staticBuffer = nullptr;
    uint32_t stride = 0; // static 32 or 56; while a skinned mesh is drawn the shared buffer's 32 or 64
    gfx::VertexBuffer* texCoordBuffer = nullptr; // skinned meshes, 8 bytes per vertex
    gfx::VertexBuffer* instanceBuffer = nullptr;
    uint32_t instanceCount = 0;
    uint8_t instancingAllowed = 0;
    uint8_t queuedForInstancing = 0;
    uint8_t specialShaderMode = 0;
    int32_t specialTextureFrame = 0;
    float specialModeValue = 0.0f;

    // Vertex arrays of max(R, V) entries; positions carry w = 1, the others w = 0.
    gfx::Vector4* positions = nullptr;
    gfx::Vector4* normals = nullptr;
    gfx::Vector4* tangents = nullptr;
    gfx::Vector4* binormals = nullptr;
    gfx::Vector2* texCoords = nullptr;
    uint16_t* indices = nullptr; // 3 T
    gfx::Vector4* vertexWeights = nullptr; // skinned meshes only
    uint32_t* vertexPaletteIndices = nullptr; // four bytes, influence 0 lowest
    MeshBone* bones = nullptr;
    VertexWeights* weights = nullptr;
    BoneHitBox* hitBoxes = nullptr;
    gfx::Matrix singlePoseCache;
    uint32_t* boneOrder = nullptr; // parents first
    gfx::Matrix lastWorld;
    char fileName[256] = {};
    uint8_t oldCullMode = 0;
    uint8_t noSpine = 0;

    AnimChannel* channelA = nullptr;
    AnimChannel* channelB = nullptr;
    AnimChannel* previousA = nullptr;
    AnimChannel* previousB = nullptr;
    float spineTwist = 0.0f, spinePitch = 0.0f;
    gfx::Vector3 spineAxis;
    float spineAxisAngle = 0.0f;
    gfx::Vector3 worldPosition;
    gfx::Vector3 boundCentre;
    float visibilityRadius = 0.0f;
    float threeHalfPi = 0.0f;
    float attachedFrame = 0.0f;
    int32_t clipBase = 0;
    uint8_t oldBlendMode = 0;
    uint8_t oldAlphaRef = 128;
    uint8_t lighting = 0;
    uint8_t drawMode = 0; // 0 draw; 1, 2 pose and bounds only; 3 pose only
    int32_t copiedToAttachments = 0;
    uint8_t personSetupFlag = 0;
    uint8_t bump = 0;
    uint8_t bumpAsLoaded = 0;
    uint8_t depthPassTexture = 0;
    float scale = 1.0f;

    AnimationSet embeddedSet;
    AnimationSet* currentSet = nullptr;
    char animationFile[256] = {};
    char soundSet[256] = {};
    ColliderShape colliders[kMeshColliderCount];
    int32_t colliderCount = 0;
    uint8_t hasCollisionMesh = 0;
    int32_t collisionMeshIndex = -1;
    char collisionMeshFile[256] = {};
    uint8_t positionsOnly = 0;
    RagdollBone* ragdoll = nullptr;
    SurfacePatch patches[2];
    uint8_t hitTest = 0; // the shot test tests every box of the mesh, whatever its person's box filter
    uint8_t physicsFlag = 0;
    uint32_t attachedSlotCount = 0;
    int32_t attachedSlot31 = -1;
    AttachedMeshSlot* attachedSlots = nullptr;
    uint32_t morphCount = 0;
    MorphTarget* morphs[kMeshMorphCount] = {};

    // Per-draw state, written by the person and object code before each DrawMesh.
    float headPitch = 0.0f;
    float overrideA = 0.0f, overrideB = 0.0f, overrideC = 0.0f; // neck, gun and rotor bones
    float tag21Angles[3] = {};
    float tag22Angles[3] = {};
    float holdOffsets[9] = {}; // rotation (degrees), scale, translation of the hold bone
    uint8_t useAnimationFile = 0;
    int32_t animationFileIndex = -1;
    const int32_t* boneRemap = nullptr; // 128 entries per table, -1: no track
    int32_t remapTable = 0;
    float yaw = 0.0f;
    gfx::Vector3 boundsMin;
    gfx::Vector3 boundsMax;
    int32_t attachMesh[kMeshBoneTableSize] = {}; // per bone, -1 none (filled by the person code)
    float attachFrame[kMeshBoneTableSize] = {};
    float attachClip[kMeshBoneTableSize] = {};
    gfx::Matrix attachMatrix[kMeshBoneTableSize];
    uint8_t hasBoneAttachments = 0;
    uint8_t personDriven = 0;
    float fadeTime = 0.0f;
    uint8_t poseCopy = 0;
    uint8_t poseSource = 0; // 0 animation, 1 moved to the person position, 2 ragdoll
    int32_t personIndex = -1;
    uint8_t positionFromCamera = 0;
    uint8_t ragdollDriven = 0;
    uint8_t useExtraTransform = 0;
    gfx::Matrix extraTransform;
    gfx::Matrix rootRotation = gfx::Matrix::Identity();
    gfx::Matrix worldRotation = gfx::Matrix::Identity();
    gfx::Matrix world = gfx::Matrix::Identity();
    uint32_t colorOverride = 0; // ARGB, 0 none
    uint8_t lightScaleMode = 0; // 0 x1, 1 x2, 2 x4
    uint8_t burning = 0;
    uint8_t glowOverride = 0;
    uint8_t glowLevel = 0;
    float glowBase = 0.25f;
    float glowFourth = 0.0f;
    uint8_t suppressSelfIllum = 0;
    uint8_t suppressTangentSpace = 0;
    uint8_t tween = 0; // morph towards tweenMesh by tweenFactor (legacy renderer)
    Mesh* tweenMesh = nullptr;
    float tweenFactor = 0.0f;
    const gfx::Matrix* lightMatrix = nullptr; // the shadow pass's matrix of this draw
    uint8_t drawEnabled = 1; // 0 suppresses the mesh in this draw
    uint8_t overlayOn = 0; // outline request of this draw
    uint32_t overlayColor = 0; // its colour (ARGB)
    float overlaySize = 0.0f; // its thickness

    int32_t pinnedTextures = 0;
    float reservedDistance = 3000.0f;
    float lodDistance = 3000.0f;
    uint8_t noSizeCulling = 0;
    float cullDistance = 2000.0f;
    uint8_t useCullDistance = 0;
    float extraYaw = 0.0f; // radians
    uint8_t effectMesh = 0;
    float effectRange = 200.0f;
    float effectStrength = 50.0f;
    uint32_t effectColor = 0xFFFFFFFFu;
    float effectValue = 0.25f;
    uint8_t cacheSkinned = 0;
    uint8_t* skinnedCache = nullptr;
    uint8_t anyRelief = 0;
    uint8_t packedStatic = 0;
    const gfx::Matrix* shadowMatrix = nullptr;
    uint32_t* paletteBones = nullptr;
    uint32_t paletteSize = 0;
    uint8_t remapBuilt = 0; // the person code rebuilt the palette for part meshes (once per run)
    gfx::Matrix* skinning = nullptr; // boneCount, 16-byte aligned
    gfx::Matrix* model = nullptr; // boneCount, 16-byte aligned

    // The file's other tables, kept for the person and animation code.
    int32_t gameMaterial = -1;
    int32_t objectType = 0;
    int32_t physicsValue = 0;
    uint8_t fireKind = 0;
    uint8_t hitTestFlag = 0;
    uint8_t fullTextureQuality = 0;
    int32_t shaderParameter = 10;
    gfx::Vector3 keptVectorA { 0.0f, -90.0f, 0.0f };
    gfx::Vector3 keptVectorB;
    uint8_t* frameBytes1 = nullptr; // F entries each
    uint32_t* frameWords1 = nullptr;
    uint8_t* frameEvents = nullptr;
    uint8_t* frameBytes2 = nullptr;
    uint32_t* frameWords2 = nullptr;
    char** frameTexts = nullptr; // null where a frame has none

    Mesh();
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    // Frees every array and buffer and gives the record its zero state.
    void Release();

    // Back to the rest pose: blend rotations identity, offsets and blend weights 0, attachment and
    // morph state cleared, the mesh's own animation set current.
    void ResetToRestPose();

private:
    friend struct MeshStorageAccess;
    void FreeResources();
    void* m_storage = nullptr; // the arrays above, owned (mesh files only)
};

// What one subset of a file costs in memory (the record, its index list pointer, triangle count and index
// buffer): the reader refuses a subset count whose subsets would take more memory than the bytes left in the file.
constexpr size_t kMeshSubsetMemoryBytes = sizeof(MeshSubset) + sizeof(uint16_t*) + sizeof(uint32_t) + sizeof(void*);

// Slots are null while free.
extern Mesh* Meshes[kMeshSlots];
extern int32_t MeshCount;

// The mesh of a slot; null for an out-of-range index or a free slot.
[[nodiscard]] Mesh* GetMesh(int32_t index);
// The mesh of a slot; null for none (-1) without a log line.
[[nodiscard]] inline Mesh* MeshOrNull(int32_t slot)
{
    return slot >= 0 ? GetMesh(slot) : nullptr;
}

// Reads a ".msh" file into the record (any extension of the name reads the ".msh"); success shows in
// mesh.loaded. A damaged file is logged and leaves the record unloaded. Main or load thread.
void LoadMeshFile(Mesh& mesh, const char* fileName, uint8_t positionsOnly, uint8_t forceTangentSpace,
    int32_t pinnedTextures, uint8_t keepProcessorCopies);

// Bone lookups by name, ignoring case; -1 for a null mesh or no match.
[[nodiscard]] int32_t FindMeshBone(const char* name, const Mesh* mesh); // same length and text
[[nodiscard]] int32_t GetMeshBoneIndex(const char* name, const Mesh* mesh);
[[nodiscard]] int32_t FindBoneByParentName(const char* name, const Mesh* mesh);
// Parent indices, lower-body flags and the parents-first bone order.
void BuildBoneHierarchy(Mesh& mesh);
// Track index of that name (same length, ignoring case) or -1.
[[nodiscard]] int32_t FindAnimationBone(const char* name, const AnimationSet* set);

// Packs a unit vector as the shaders read it: x in bits 16..23, y in 8..15, z in 0..7.
uint32_t PackMeshVector(const gfx::Vector4& v);

// Poses and draws one mesh with its current per-draw state. Main thread.
void DrawMesh(Mesh* mesh, bool paletteChosen, bool poseIsCurrent, bool drawNow);
// Processor skinning into 32-byte (position, normal) or 64-byte (+ tangent, binormal) vertices.
void SkinMesh(const Mesh* mesh, void* output, const gfx::Matrix* skinning);
void SkinMeshBumped(const Mesh* mesh, void* output, const gfx::Matrix* skinning);
void DrawBoneAttachments(Mesh* mesh);
// Translation of the bone's model matrix plus the person's position (the position alone for bone -1).
void GetMeshBoneWorldPos(gfx::Vector3* out, const Mesh* mesh, int32_t bone, int32_t person);
// The weapon bone of the mesh's person by handedness; -1 when there is none.
[[nodiscard]] int32_t GetHoldBoneIndex(const Mesh* mesh);

// Subset draws of a mesh whose vertices are in place.
void DrawMeshSubsets(Mesh* mesh);
void DrawMeshSubsetsBumped(Mesh* mesh);
void DrawMeshSubsetsCubeMapped(Mesh* mesh);

// Vertices and triangles drawn this frame (statistics).
extern uint32_t MeshVerticesDrawn;
extern uint32_t MeshTrianglesDrawn;
