// A temporary working folder for the tool modes' files; the map build settings are put back to their start-up
// values afterwards.
#pragma once

#include "devtools/tool_settings.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/paths.h"
#include "test_support.h"
#include "world/console_vars.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Google Test fixture that makes a fresh temporary folder current before each test, so relative
// paths used by the tools resolve inside it. The settings are globals that outlive a test, so
// TearDown assigns them again before it drops the folder. The path index is refreshed after each
// of these folder changes and after Write.
class ToolFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_cwd = std::make_unique<testing_support::ScopedCurrentDir>(m_dir.path());
        os::RefreshPathIndex();
    }
    void TearDown() override
    {
        using namespace devtools;
        RadiosityFov = 120;
        RadiosityDistance = 1500;
        RadiosityPassCount = 2;
        PortalsEnabled = 1;
        EnableBuildWarnings = 1;
        SoftShadows = 1;
        AmbientPresetIndex = 0;
        LightmapAntialiasing = LightmapQuality = 0;
        BuildAmbientOcclusion = 0;
        MinAoColour = 64;
        AoFogStart = 20;
        NoRadiosityPass = 0;
        SkyTopColour = SkyBottomColour = 0;
        AmbientPresets.clear();
        ConverterTextureFormat = int32_t(gfx::FMT_DXT1);
        // Must come before the refresh, and while m_dir still exists.
        m_cwd.reset();
        os::RefreshPathIndex();
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        testing_support::WriteFile(m_dir / name, bytes);
        os::RefreshPathIndex();
    }
    std::vector<uint8_t> Read(const std::string& name)
    {
        const std::string text = testing_support::ReadFile(m_dir / name);
        // Converts each char to its byte value, so a char of -1 becomes 255.
        return { text.begin(), text.end() };
    }

    // Declared before m_cwd, so it is destroyed after it.
    testing_support::TempDir m_dir;
    std::unique_ptr<testing_support::ScopedCurrentDir> m_cwd;
};
