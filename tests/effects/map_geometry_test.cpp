// The static map geometry pass on the sample map as the main map: when normal maps are used, and the texture
// scroll of an object whose triangles lie in two visible batches.
#include "effects/map_drawing.h"
#include "render/texture_tables.h"
#include "sample_map_fixture.h"

#include <vector>

using namespace gfx;

namespace {

class MapGeometryTest : public SampleMapFixture {
protected:
    void SetUp() override
    {
        SampleMapFixture::SetUp();
        LoadSample(kMainMapSlot);
    }
    // The map scene's culling of the frame: the visible batches with their index lists, unlocked.
    LevelMap& Culled()
    {
        LevelMap& map = LevelMaps[kMainMapSlot];
        for (uint32_t i = 0; i < map.usedMaterialCount; ++i)
            map.buffers[i].primitiveCount = 0;
        UpdateViewClipVolume();
        CullMap(&map);
        for (uint32_t i = 0; i < map.usedMaterialCount; ++i) {
            if (map.buffers[i].lockFlag && map.indexBuffers[i])
                map.indexBuffers[i]->Unlock();
            map.buffers[i].lockFlag = 0;
        }
        return map;
    }
};

TEST_F(MapGeometryTest, NormalMapsOnlyWithTheirSlotAndPixelShadersTwoOrAbove)
{
    const int32_t normal
        = CreateMdlTexture("textures/samples/checker.bmp", 0, 0.0f, 0, FMT_UNKNOWN, false, false, 0, false);
    ASSERT_NE(normal, -1);
    const Texture* normalTexture = MdlTextures[normal].texture;
    struct Case {
        int ps;
        uint8_t flag;
        int32_t slot;
        bool used;
    };
    const Case cases[] = {
        { 14, 1, normal, false },
        { 19, 1, normal, false },
        { 20, 1, normal, true },
        { 30, 1, normal, true },
        { 30, 1, -1, false },
        { 30, 0, normal, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ps " << c.ps << " flag " << int(c.flag) << " slot " << c.slot);
        PixelShaderLevel = c.ps;
        LevelMap& map = Culled();
        for (MapMaterial& m : map.materials) {
            m.Byte(mapmat::kNormalMap) = c.flag;
            m.SetInt(mapmat::kNormalIndex, c.slot);
        }
        GetRecorder(D3DDevice)->Clear();
        RenderMapGeometry(&map);
        const auto draws = Draws();
        ASSERT_FALSE(draws.empty());
        for (const RecordedDraw& d : draws)
            EXPECT_EQ(d.textures[2] == normalTexture, c.used);
    }
}

TEST_F(MapGeometryTest, AnObjectInTwoVisibleBatchesScrollsTwiceDrawnOrNot)
{
    for (uint8_t overlay : { uint8_t(0), uint8_t(7) }) {
        SCOPED_TRACE(int(overlay));
        LevelMap& map = Culled();
        std::vector<uint32_t> visible;
        for (uint32_t i = 0; i < map.usedMaterialCount; ++i)
            if (map.buffers[i].primitiveCount)
                visible.push_back(i);
        ASSERT_GE(visible.size(), 2u);
        // Every visible batch draws the first one's object: it is split over all of them.
        const uint16_t object = map.usedMaterials[visible[0]].material;
        for (uint32_t i : visible)
            map.usedMaterials[i].material = object;
        MapMaterial& m = map.materials[object];
        m.Byte(mapmat::kOverlay) = overlay;
        m.SetFloat(kMapScrollSpeedU, 0.5f);
        m.SetFloat(kMapScrollSpeedV, 0.0f);
        m.SetFloat(kMapScrollOffsetU, 0.0f);
        m.SetFloat(kMapScrollOffsetV, 2.5f);
        GetRecorder(D3DDevice)->Clear();
        RenderMapGeometry(&map);
        EXPECT_FLOAT_EQ(m.Float(kMapScrollOffsetU), 0.5f * float(visible.size()));
        EXPECT_FLOAT_EQ(m.Float(kMapScrollOffsetV), 2.5f);
        EXPECT_EQ(Draws().size(), overlay == 0 ? visible.size() : 0u);
        // Nothing stays begun, also when nothing was drawn.
        EXPECT_EQ(CurrentEffectSlot, -1);
    }
}

} // namespace
