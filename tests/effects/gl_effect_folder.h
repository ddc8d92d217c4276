// Shared pieces of the OpenGL effect tests: a data folder with the repository's effect files, the camera, a
// one-colour texture and the quad index buffers.
#pragma once

#include "core/app_window.h"
#include "core/file_system.h"
#include "persons/camera.h"
#include "platform/gfx/math/vector_math.h"
#include "platform/os/paths.h"
#include "render/device_objects.h"
#include "render/map_scene.h"
#include "test_support.h"

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

// A temporary data folder holding copies of the named "pshaders" files. While it lives it is the current folder
// and the file system reads loose files from it.
class EffectFilesFolder {
public:
    explicit EffectFilesFolder(std::initializer_list<const char*> files)
    {
        std::filesystem::create_directories(m_data.path() + "pshaders");
        for (const char* f : files)
            std::filesystem::copy_file(testing_support::RepoDataDir() + "/pshaders/" + f,
                m_data.path() + "pshaders/" + f, std::filesystem::copy_options::overwrite_existing);
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_data.path());
        DestroyFileSystem();
        GetFileSystem()->UsePacks() = 0;
        os::RefreshPathIndex();
    }
    ~EffectFilesFolder()
    {
        DestroyFileSystem();
        m_cwd.reset();
    }
    EffectFilesFolder(const EffectFilesFolder&) = delete;
    EffectFilesFolder& operator=(const EffectFilesFolder&) = delete;

    std::string path() const { return m_data.path(); }

private:
    testing_support::TempDir m_data;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};

// The camera at `eye` looking at `at`, 90 degrees vertically: the view, its inverse and the projection.
inline void LookFrom(const gfx::Vector3& eye, const gfx::Vector3& at, const gfx::Vector3& up, float aspect, float zfar)
{
    gfx::MatrixLookAtLH(&ViewMatrix, &eye, &at, &up);
    gfx::MatrixInverse(&InverseViewMatrix, nullptr, &ViewMatrix);
    gfx::MatrixPerspectiveFovLH(&ProjectionMatrix, 90.0f * 0.017453292f, aspect, 1.0f, zfar);
}

// A 4 x 4 managed texture of one colour, or null when the device refuses it.
inline gfx::Texture* MakeSolidTexture(gfx::Device* device, uint32_t argb)
{
    using namespace gfx;
    Texture* t = nullptr;
    if (device->CreateTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t, nullptr) != GFX_OK)
        return nullptr;
    LockedRect r;
    if (t->LockRect(0, &r, nullptr, 0) == GFX_OK) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] = argb;
        t->UnlockRect(0);
    }
    return t;
}

// Releases the quad index buffers that the device start-up makes (CreateQuadIndexBuffers).
inline void ReleaseQuadIndexBuffers()
{
    for (gfx::IndexBuffer** b : { &QuadIndexBuffer, &DecalQuadIndexBuffer }) {
        if (*b)
            (*b)->Release();
        *b = nullptr;
    }
}
