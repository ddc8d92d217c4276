// Saved physics scenes (our XML collection files) through the restore a saved game uses: the file is read,
// its objects created in a fresh scene, and the scene stepped a few times.
#include "fuzz_support.h"
#include "platform/physics/physics.h"
#include "platform/physics/scene_collection.h"

#include <cstddef>
#include <cstdint>

namespace {

class QuietOutput : public phys::OutputStream {
public:
    void reportError(phys::ErrorCode, const char*, const char*, int) override { }
    phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
    {
        return phys::AssertResponse::Continue;
    }
    void print(const char*) override { }
};

QuietOutput g_output;
phys::PhysicsSdk* g_sdk = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrivateWorkDir();
    g_sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &g_output);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_sdk || !fuzz::WriteFile("scene.xml", data, size))
        return 0;
    phys::SceneCollectionPtr collection = phys::LoadCollection("scene.xml", phys::CollectionFileType::Xml);
    if (!collection)
        return 0;
    phys::SceneDesc desc;
    desc.gravity = { 0, -9.81f, 0 };
    phys::Scene* scene = g_sdk->createScene(desc);
    if (!scene)
        return 0;
    scene->setTiming(1.0f / 60.0f, 8, phys::TimeStepMethod::Fixed);
    phys::InstantiateCollection(*collection, *g_sdk, *scene);
    for (int i = 0; i < 3; ++i) {
        scene->simulate(1.0f / 60.0f);
        scene->flushStream();
        scene->fetchResults(phys::kRigidBodyFinished, true);
    }
    g_sdk->releaseScene(*scene);
    return 0;
}
