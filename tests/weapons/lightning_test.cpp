// The lightning list: nothing adds a record, so each world pass only puts back the device states its drawing uses.
#include "recording_device_fixture.h"
#include "render/map_scene.h"
#include "weapons/lightning.h"
#include "weapons/scene_drawing.h"
#include "weapons/weapon_pools.h"

#include <gtest/gtest.h>

namespace {

class LightningTest : public RecordingDeviceTest { };

TEST_F(LightningTest, TheWorldPassRestoresTheStatesOnlyInTheNormalView)
{
    // Each state gets a value other than the one the pass puts back, so the checks below cannot
    // succeed on states that were already right.
    const auto scramble = [this] {
        device->SetRenderState(gfx::RS_COLORWRITEENABLE, 0);
        device->SetTextureStageState(0, gfx::TSS_COLORARG2, gfx::TA_TFACTOR);
        device->SetRenderState(gfx::RS_ZWRITEENABLE, 0);
        device->SetRenderState(gfx::RS_ALPHABLENDENABLE, 1);
        device->SetTextureStageState(0, gfx::TSS_ALPHAARG1, gfx::TA_DIFFUSE);
    };
    // The plane index is a global shared with other tests, so it is kept here and put back at the
    // end.
    const int32_t savedPlane = ClipVolumeFirstPlane;
    scramble();
    ClipVolumeFirstPlane = 0; // a reflection or capture pass
    UpdateShoots();
    EXPECT_EQ(State(gfx::RS_ZWRITEENABLE), 0u);

    // The states are still scrambled, since the pass with plane 0 left them alone; no second
    // scramble is needed. With no records in the list, the restored values come from the pass
    // itself and not from drawing a bolt.
    ClipVolumeFirstPlane = 1;
    UpdateShoots();
    EXPECT_TRUE(LightningEffects::records.empty());
    EXPECT_EQ(State(gfx::RS_COLORWRITEENABLE), 7u);
    EXPECT_EQ(Stage(0, gfx::TSS_COLORARG2), uint32_t(gfx::TA_DIFFUSE));
    EXPECT_EQ(State(gfx::RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(State(gfx::RS_ALPHABLENDENABLE), 0u);
    EXPECT_EQ(Stage(0, gfx::TSS_ALPHAARG1), uint32_t(gfx::TA_TEXTURE));
    ClipVolumeFirstPlane = savedPlane;
}

} // namespace
