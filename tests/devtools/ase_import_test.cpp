// The import of scene exports: a hand-written export with every kind of material, light and object,
// the name prefix tables, and the exports the import refuses.
#include "build_fixture.h"
#include "platform/gfx/d3dx_tex.h"
#include "platform/os/os.h"
#include "platform/os/paths.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// Written line by line in the exporter's dialect: tabs before the tokens, number-only vertex, face and
// normal lines, the transform as two skipped lines and four rows.
const char* const kExport = R"(*3DSMAX_ASCIIEXPORT	200
*SCENE {
	*SCENE_FILENAME "t.max"
	*SCENE_FIRSTFRAME 0
	*SCENE_LASTFRAME 10
	*SCENE_FRAMESPEED 30
	*SCENE_TICKSPERFRAME 160
	*SCENE_AMBIENT_STATIC 0.5000	0.2500	1.0000
}
*MATERIAL_LIST {
	*MATERIAL_COUNT 3
	*MATERIAL 0 {
		*MATERIAL_NAME "scroll_11_050_100"
		*MATERIAL_CLASS "Standard"
		*MATERIAL_WIRESIZE 1.0
		*MATERIAL_TWOSIDED 1
		*FILTER_ADD 1
		*SELF_ILLUM 100
		*SPECULAR_GLOW 50
		*MAP_DIFFUSE {
			*MAP_NAME "a"
			*BITMAP "D:\game.v2\textures\walls\brick.bmpxyz"
		}
		*MAP_SHINE {
			*MAP_NAME "s"
			*MAP_CLASS "Bitmap"
			*MAP_AMOUNT 1.0
			*BITMAP "s.bmp"
			*MAP_TYPE Screen
		}
		*MAP_REFLECT {
			*MAP_NAME "r"
			*MAP_CLASS "Bitmap"
			*MAP_AMOUNT 1.0
			*MAP_TYPE Screen
			*BITMAP "C:\textures\env.dds"
		}
	}
	*MATERIAL 1 {
		*MATERIAL_NAME "no_material_map"
		*MATERIAL_CLASS "Standard"
		*SELF_ILLUM 30
	}
	*MATERIAL 2 {
		*MATERIAL_NAME "multi"
		*MATERIAL_CLASS "Multi/Sub-Object"
		*NUMSUBMTLS 2
		*SUBMATERIAL 0 {
			*MATERIAL_NAME "water_10_020_030"
			*MATERIAL_CLASS "Standard"
			*MAP_DIFFUSE {
				*MAP_NAME "w"
				*BITMAP "C:\TEXTURES\water.bmp"
			}
		} sub0
		*SUBMATERIAL 1 {
			*MATERIAL_NAME "hi2_wall"
			*MATERIAL_CLASS "Standard"
			*MAP_DIFFUSE {
				*MAP_NAME "h"
				*BITMAP "C:\data\Textures\wall.bmp"
			}
		} sub1
	}
}
*GEOMOBJECT {
	*NODE_NAME "verylow_no_collide_wall"
	*MESH {
		*TIMEVALUE 0
		*MESH_NUMVERTEX 4
		*MESH_NUMFACES 2
		*MESH_VERTEX_LIST {
			0	0.0	0.0	0.0
			1	100.0	0.0	0.0
			2	100.0	100.0	0.0
			3	0.0	100.0	0.0
		}
		*MESH_FACE_LIST {
			0	0	1	2	2	1
			1	0	2	3	-1	0
		}
		*MESH_NUMTVERTEX 3
		*MESH_TVERTLIST {
			0	0.0	0.0
			1	1.0	0.0
			2	1.0	0.25
		}
		*MESH_NUMTVFACES 2
		*MESH_TFACELIST {
			0	0	1	2
			1	0	2	1
		}
		*MESH_NORMALS {
			*MESH_FACENORMAL 0	0.0	0.0	1.0
				0	0.0	0.0	1.0
				1	0.0	0.0	1.0
				2	0.0	0.0	1.0
			*MESH_FACENORMAL 1	0.0	0.0	1.0
				0	0.0	0.0	1.0
				2	0.0	0.0	1.0
				3	0.0	0.0	1.0
		}
	}
	*TM_ANIMATION {
		*NODE_NAME "verylow_no_collide_wall"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			10.0	20.0	30.0
		}
	}
}
*GEOMOBJECT {
	*NODE_NAME "light_portal_a"
	*MESH {
		*TIMEVALUE 0
		*MESH_NUMVERTEX 4
		*MESH_NUMFACES 2
		*MESH_VERTEX_LIST {
			0	0.0	0.0	0.0
			1	1.0	0.0	0.0
			2	1.0	0.0	1.0
			3	0.0	0.0	1.0
		}
		*MESH_FACE_LIST {
			0	0	1	2	0	0
			1	0	2	3	0	0
		}
		*MESH_NUMTVERTEX 0
		*MESH_NORMALS {
			*MESH_FACENORMAL 0	0.0	1.0	0.0
				0	0.0	1.0	0.0
				1	0.0	1.0	0.0
				2	0.0	1.0	0.0
			*MESH_FACENORMAL 1	0.0	1.0	0.0
				0	0.0	1.0	0.0
				2	0.0	1.0	0.0
				3	0.0	1.0	0.0
		}
	}
	*TM_ANIMATION {
		*NODE_NAME "light_portal_a"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			0.0	0.0	0.0
		}
	}
}
*GEOMOBJECT {
	*NODE_NAME "static_lamp.msh"
	*TM_ANIMATION {
		*NODE_NAME "static_lamp.msh"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			5.0	6.0	7.0
		}
	}
}
*GEOMOBJECT {
	*NODE_NAME "dynamic_door.msh"
	*TM_ANIMATION {
		*NODE_NAME "dynamic_door.msh"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			1.0	2.0	3.0
		}
	}
}
*LIGHTOBJECT {
	*NODE_NAME "dynamic_03_250"
	*NODE_PARENT ""
	*LIGHT_TYPE Omni
	*LIGHT_SHADOWS Off
	*LIGHT_USELIGHT 1
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 1.0	0.5	0.0
		*LIGHT_INTENS 2.0
		*LIGHT_HOTSPOT 60.0
		*LIGHT_FALLOFF 90.0
		*LIGHT_ATTNSTART 10.0
		*LIGHT_ATTNEND 500.0
		*LIGHT_SPECULAR 0
	}
	*TM_ANIMATION {
		*NODE_NAME "dynamic_03_250"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			1.0	2.0	3.0
		}
	}
}
*LIGHTOBJECT {
	*NODE_NAME "sun"
	*LIGHT_TYPE Directional
	*LIGHT_SHADOWS Mapped
	*LIGHT_USELIGHT 1
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 1.0	1.0	1.0
		*LIGHT_INTENS 1.0
		*LIGHT_HOTSPOT 43.0
		*LIGHT_FALLOFF 45.0
		*LIGHT_TDIST 240.0
		*LIGHT_SPECULAR 1
	}
	*TM_ANIMATION {
		*NODE_NAME "sun"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			0.0	0.0	1000.0
		}
	}
	*TM_ANIMATION {
		*NODE_NAME "sun.Target"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			0.0	0.0	0.0
		}
	}
}
*LIGHTOBJECT {
	*NODE_NAME "fire07_off"
	*LIGHT_TYPE Free
	*LIGHT_SHADOWS Mapped
	*LIGHT_USELIGHT 0
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 1.0	0.0	0.0
		*LIGHT_INTENS 25.0
		*LIGHT_HOTSPOT 43.0
		*LIGHT_FALLOFF 45.0
		*LIGHT_TDIST 240.0
		*LIGHT_SPECULAR 1
	}
	*TM_ANIMATION {
		*NODE_NAME "fire07_off"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			4.0	5.0	6.0
		}
	}
}
*LIGHTOBJECT {
	*NODE_NAME "volumetric_fog_12_300"
	*LIGHT_TYPE Omni
	*LIGHT_SHADOWS Off
	*LIGHT_USELIGHT 1
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 0.0	1.0	0.0
		*LIGHT_INTENS 4.0
		*LIGHT_HOTSPOT 43.0
		*LIGHT_FALLOFF 45.0
		*LIGHT_ATTNSTART 0.0
		*LIGHT_ATTNEND 200.0
		*LIGHT_SPECULAR 1
	}
	*TM_ANIMATION {
		*NODE_NAME "volumetric_fog_12_300"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			0.0	0.0	0.0
		}
	}
}
*LIGHTOBJECT {
	*NODE_NAME "smoke_chimney"
	*LIGHT_TYPE Omni
	*LIGHT_SHADOWS Off
	*LIGHT_USELIGHT 0
	*LIGHT_SETTINGS {
		*LIGHT_COLOR 0.5	0.5	0.5
		*LIGHT_INTENS 3.0
		*LIGHT_HOTSPOT 43.0
		*LIGHT_FALLOFF 45.0
		*LIGHT_ATTNSTART 0.0
		*LIGHT_ATTNEND 70.0
		*LIGHT_SPECULAR 1
	}
	*TM_ANIMATION {
		*NODE_NAME "smoke_chimney"
		*CONTROL_POS_TRACK {
			*CONTROL_POS_SAMPLE 0
			*CONTROL_ROT_SAMPLE 0
			1.0	0.0	0.0
			0.0	1.0	0.0
			0.0	0.0	1.0
			0.0	0.0	0.0
		}
	}
}
)";

// Imports the whole of kExport once and compares each build table with literal values. A number
// changed in the export text must be worked out again here.
TEST(AseImport, HandWrittenExportFillsTheBuildTables)
{
    BuildFixture b(kExport);
    ASSERT_TRUE(b.Import());
    const MapBuildContext& ctx = b.ctx;

    // Scene ambient: 0x00RRGGBB of truncated 255 x component.
    EXPECT_EQ(ctx.MapAmbient, (127u << 16) | (63u << 8) | 255u);

    // Materials: material 0 with every property line; material 1 has no bitmap and gets no entry;
    // the two submaterials of material 2 each get one.
    ASSERT_EQ(ctx.BuildMaterialCount, 3);
    const MapMaterial& m0 = ctx.BuildMaterialTable[0];
    EXPECT_STREQ(m0.texturePath, "textures\\walls\\brick.bmp"); // cut after the extension, dotted folder kept
    // Follows *MATERIAL_TWOSIDED 1. The water material below has no such line and gets 128.
    EXPECT_EQ(m0.culling, 0);
    EXPECT_EQ(m0.blendKind, 1);
    EXPECT_EQ(static_cast<uint32_t>(m0.flags), 0x80000000u | 0x200u | 0x400u);
    // The export states percentages: *SELF_ILLUM 100 becomes 1.0, and *SPECULAR_GLOW 50 becomes
    // half of 255, truncated to 127.
    EXPECT_FLOAT_EQ(m0.selfIllum, 1.0f);
    EXPECT_EQ(m0.specularKind, 2);
    EXPECT_EQ(m0.specularLevel, 127);
    // The name ends in 11_050_100. The last two groups are thousandths, 0.05 and 0.1, and the two
    // digits before them are the signs of U and V, where 1 means positive.
    EXPECT_FLOAT_EQ(m0.scrollU, 0.05f);
    EXPECT_FLOAT_EQ(m0.scrollV, 0.1f);
    EXPECT_STREQ(ctx.ReflectionTextureName, "textures\\env.dds");
    EXPECT_EQ(ctx.MaterialRemap[0], 0);
    // The remap table is indexed by material x 256 + submaterial, and a plain material uses
    // submaterial 0. A material without an entry is marked -1, so a value must be checked before
    // it is used as an index.
    EXPECT_EQ(ctx.MaterialRemap[1 * 256], -1);
    const MapMaterial& water = ctx.BuildMaterialTable[ctx.MaterialRemap[2 * 256]];
    // The folder name is found whatever its case, and the path keeps the spelling of the export.
    EXPECT_STREQ(water.texturePath, "TEXTURES\\water.bmp");
    EXPECT_EQ(water.blendKind, 5);
    EXPECT_EQ(water.culling, 128);
    EXPECT_FLOAT_EQ(water.scrollU, 0.02f);
    // The sign digits are 10, so U is positive and V negative: 020 gives 0.02 and 030 gives -0.03.
    EXPECT_FLOAT_EQ(water.scrollV, -0.03f);
    const MapMaterial& wall = ctx.BuildMaterialTable[ctx.MaterialRemap[2 * 256 + 1]];
    EXPECT_STREQ(wall.texturePath, "Textures\\wall.bmp");
    EXPECT_EQ(wall.flags, 0x40000);

    // Geometry: two triangles, transformed (translation 10, 20, 30) and changed to (-x, z, -y).
    ASSERT_EQ(b.scene.triangleCount, 2u);
    // Vertex 1 is (100, 0, 0). The translation makes it (110, 20, 30), and the change of axes then
    // gives (-110, 30, -20). Positions and texture coordinates are stored three to a triangle, so
    // index 1 is the second corner of triangle 0.
    EXPECT_EQ(b.scene.triPositions[1], Vector3(-110, 30, -20));
    const BuildPolygon& t0 = b.scene.triangles[0];
    const BuildPolygon& t1 = b.scene.triangles[1];
    // The first face line ends in 2 1, that is material 2, submaterial 1: the hi2_wall entry.
    EXPECT_EQ(t0.material, ctx.MaterialRemap[2 * 256 + 1]);
    // The triangle combines the flags of its material, 0x40000, with those from the object's name
    // prefixes, 0x810000.
    EXPECT_EQ(t0.flags, 0x40000u | 0x810000u);
    EXPECT_EQ(t1.material, 0); // material -1: no material, only the object's flags
    EXPECT_EQ(t1.flags, 0x810000u);
    EXPECT_EQ(t0.usable, 1);
    // The export's normal (0, 0, 1) goes through the same change of axes but takes no translation.
    EXPECT_EQ(t0.faceNormal, Vector3(0, 1, 0));
    EXPECT_FLOAT_EQ(b.scene.triTexture[2].v, 0.75f); // v becomes 1 - v

    // The light portal: corners in outline order, changed axes, not part of the map.
    ASSERT_EQ(ctx.portals.size(), 1u);
    EXPECT_EQ(ctx.portals[0].lightPortal, 1);
    // The two faces 0 1 2 and 0 2 3 share the edge 0-2, so the outline is 0, 1, 2, 3. Corner 2 is
    // (1, 0, 1) in the export and (-1, 1, -0) here; -0 compares equal to 0.
    EXPECT_EQ(ctx.portals[0].corners[2], Vector3(-1, 1, -0));
    EXPECT_TRUE(ctx.mirrors.empty());

    // The static mesh (no mesh loader yet: not found) and the placement.
    ASSERT_EQ(ctx.staticMeshes.size(), 1u);
    EXPECT_STREQ(ctx.staticMeshes[0].meshPath, "models\\static_lamp.msh");
    EXPECT_EQ(ctx.staticMeshes[0].meshIndex, -1);
    // A mesh that is not found does not fail the import: its entry stays in the list with index -1
    // and this mark.
    EXPECT_EQ(ctx.staticMeshes[0].loadFailed, 1);
    // Row 3 of the matrix holds the translation in changed axes: (5, 6, 7) becomes (-5, 7, -6).
    // For the door, (1, 2, 3) becomes (-1, 3, -2), hence the 3 checked below.
    EXPECT_FLOAT_EQ(ctx.staticMeshes[0].world.m[3][0], -5);
    ASSERT_EQ(ctx.placements.size(), 1u);
    EXPECT_STREQ(ctx.placements[0].meshPath, "models\\dynamic_door.msh");
    EXPECT_FLOAT_EQ(ctx.placements[0].world.m[3][1], 3);

    // Lights: the disabled fire is not kept, the others in export order.
    ASSERT_EQ(ctx.lightCount, 3u);
    const MapLight& dyn = ctx.MapLightTable[0];
    EXPECT_EQ(dyn.type, 0);
    EXPECT_EQ(dyn.castsShadows, 0);
    // Both values come from the name dynamic_03_250: kind 03, and speed 250 thousandths.
    EXPECT_EQ(dyn.dynamicKind, 3);
    EXPECT_FLOAT_EQ(dyn.speed, 0.25f);
    EXPECT_EQ(dyn.hasAttenuation, 1);
    EXPECT_FLOAT_EQ(dyn.attenEnd, 500);
    // The sense is turned round: *LIGHT_SPECULAR 0 sets this field to 1.
    EXPECT_EQ(dyn.noSpecular, 1);
    // *LIGHT_FALLOFF is the full angle of 90 degrees; the cosine is taken of half of it, converted
    // to radians.
    EXPECT_FLOAT_EQ(dyn.falloffCos, std::cos(45.0f * 0.017453292f));
    EXPECT_EQ(dyn.position, Vector3(-1, 3, -2));
    // Names keep the quotes of the export, which is why the prefix tests below also pass quoted
    // names.
    EXPECT_STREQ(dyn.name, "\"dynamic_03_250\"");
    const MapLight& sun = ctx.MapLightTable[1];
    EXPECT_EQ(sun.type, 1);
    EXPECT_EQ(sun.hasAttenuation, 0);
    // Points from the target to the light. The sun stands at (0, 0, 1000) in the export, so at (0,
    // 1000, 0) here, and its target is at the origin.
    EXPECT_EQ(sun.direction, Vector3(0, 1, 0));
    // Measured between the two transforms; the *LIGHT_TDIST 240.0 in the export is not what ends
    // up here.
    EXPECT_FLOAT_EQ(sun.targetDistance, 1000);
    // Minus the dot product of the direction and the light's position, so the plane passes through
    // the light: -(1 x 1000).
    EXPECT_FLOAT_EQ(sun.plane[3], -1000);
    EXPECT_EQ(ctx.dynamicLightCount, 1u);

    // The disabled fire light still makes its fire; kind 7 in the colour's top byte.
    EXPECT_EQ(ctx.fires[0].active, 0xFF);
    // The kind is read from the 07 in fire07_off. Below it lies the light's colour as RRGGBB, here
    // pure red.
    EXPECT_EQ(ctx.fires[0].color, (7u << 24) | (255u << 16));
    // The size is the light's intensity, 25.0, not one of its distances.
    EXPECT_FLOAT_EQ(ctx.fires[0].size, 25);
    EXPECT_EQ(ctx.fires[1].active, 0);

    // Volumetric fog: kind, flicker, speed, radius and density from the light.
    ASSERT_EQ(ctx.volumetricCount, 1u);
    EXPECT_EQ(ctx.VolumetricSources[0].kind, 1);
    // The name volumetric_fog_12_300 gives flicker 12 and speed 300 / 1000 = 0.3, the same
    // thousandths as in the dynamic light's name.
    EXPECT_EQ(ctx.VolumetricSources[0].flicker, 12);
    EXPECT_FLOAT_EQ(ctx.VolumetricSources[0].speed, 0.3f);
    // The 4.0 is the light's intensity, and the result is 2.55.
    EXPECT_FLOAT_EQ(ctx.VolumetricSources[0].density, 4.0f / 400.0f * 255.0f);
    EXPECT_EQ(ctx.VolumetricSources[0].color, 0x00FF00u);

    // The disabled smoke light still fills its emitter.
    ASSERT_EQ(ctx.smokeEmitters.size(), 1u);
    EXPECT_EQ(ctx.smokeEmitters[0].f12, 500);
    // The intensity 3.0 becomes the speed along y, which is the export's z axis. The size below is
    // the end of the attenuation range, 70.
    EXPECT_EQ(ctx.smokeEmitters[0].velocity, Vector3(0, 3, 0));
    EXPECT_FLOAT_EQ(ctx.smokeEmitters[0].size, 70);
}

// Calls the two prefix functions directly, without an import. Prefixes are read one after another
// from the start of the name and their flags are combined, so a name may carry several.
TEST(AseImport, NamePrefixTables)
{
    // Case does not matter, and a name without a known prefix gives 0. The two names containing
    // no_shadow share the bit 0x80, whatever prefixes come before it.
    struct ObjectCase {
        const char* name;
        uint32_t flags;
    } objects[] = {
        { "\"wall\"", 0 },
        { "\"verylow_no_collide_wall\"", 0x810000 },
        { "\"LOW_PHONG_NO_SHADOW_x\"", 0x8082 },
        { "\"terrain_low_a\"", 0x9002 },
        { "\"no_cast_no_shadow\"", 0x90 },
        { "\"2X2_floor\"", 0x8 },
    };
    for (const ObjectCase& c : objects)
        EXPECT_EQ(ObjectFlagsForName(c.name), c.flags) << c.name;

    // The scroll digits follow the rule of the export above: 01_100_050 gives U -0.1 and V 0.05,
    // and 10_100_200 gives U 0.1 and V -0.2. They still work after another prefix, as in
    // no_shade_scroll. The digit after low counts too: low8 sets 0x40000, while low2 with phong
    // does not.
    struct MaterialCase {
        const char* name;
        uint32_t flags;
        float scrollU, scrollV;
        uint8_t blend;
    } materials[] = {
        { "\"hi2_wall\"", 0x40000, 0, 0, 0 },
        { "\"low8_wall\"", 0x40000, 0, 0, 0 },
        { "\"low2_phong_x\"", 0x8002, 0, 0, 0 },
        { "\"water_sin_01_100_050\"", 0x40, -0.1f, 0.05f, 5 },
        { "\"no_shade_scroll_10_100_200\"", 0x80, 0.1f, -0.2f, 0 },
        { "\"glass_pane\"", 0x300000, 0, 0, 0 },
        { "\"ambient_light\"", 0x2080, 0, 0, 0 },
    };
    for (const MaterialCase& c : materials) {
        // A new material for each case, because the function writes into the one it is given and
        // values from an earlier name could remain.
        MapMaterial m;
        ApplyMaterialPrefixes(m, c.name);
        EXPECT_EQ(static_cast<uint32_t>(m.flags), c.flags) << c.name;
        EXPECT_FLOAT_EQ(m.scrollU, c.scrollU) << c.name;
        EXPECT_FLOAT_EQ(m.scrollV, c.scrollV) << c.name;
        EXPECT_EQ(m.blendKind, c.blend) << c.name;
    }
}

// Two materials share an entry when their resulting properties and texture paths are equal, with
// the case of the path ignored. The third uses the same bitmap, but its scroll prefix gives it
// different properties and so an entry of its own.
TEST(AseImport, MaterialsDifferingOnlyInNameShareOneEntry)
{
    ase::Scene s;
    s.materials = { Mat("first", "C:\\textures\\a.bmp"), Mat("second", "C:\\TEXTURES\\A.BMP"),
        Mat("scroll_11_050_100", "C:\\textures\\a.bmp") };
    s.objects = { Floor("f", 100) };
    BuildFixture b(s);
    ASSERT_TRUE(b.Import());
    EXPECT_EQ(b.ctx.BuildMaterialCount, 2);
    // Indices 0, 256 and 512 are submaterial 0 of materials 0, 1 and 2.
    EXPECT_EQ(b.ctx.MaterialRemap[0], b.ctx.MaterialRemap[256]);
    EXPECT_NE(b.ctx.MaterialRemap[0], b.ctx.MaterialRemap[512]);
}

TEST(AseImport, DoubledAndDegenerateTrianglesAreUnusable)
{
    ase::Scene s;
    s.materials = { Mat("m") };
    ase::Object o;
    o.name = "doubled";
    // Vertices 0, 1 and 3 all lie on the x axis, so the face made of them has no area.
    o.vertices = { { 0, 0, 0 }, { 100, 0, 0 }, { 0, 0, 100 }, { 200, 0, 0 } };
    // The second face is the first one rotated, with the same winding; a face with reversed
    // winding is not covered here.
    o.faces = { { 0, 1, 2 }, { 2, 0, 1 }, { 0, 1, 3 } }; // the same corners in another order; a line
    o.tverts = { { 0, 0 } };
    o.tfaces = { { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 0 } };
    s.objects = { o };
    BuildFixture b(s);
    ASSERT_TRUE(b.Import());
    // Unusable triangles are marked, not removed, so triangle indices still match the order of the
    // faces in the export.
    ASSERT_EQ(b.scene.triangleCount, 3u);
    EXPECT_EQ(b.scene.triangles[0].usable, 0); // the earlier copy
    EXPECT_EQ(b.scene.triangles[1].usable, 1);
    EXPECT_EQ(b.scene.triangles[2].usable, 0); // zero area
}

// Exports the import refuses: each case edits the valid hand-written export.
TEST(AseImport, RefusesDamagedExports)
{
    // The text in find is replaced by replace. A null replace cuts the export right after the
    // found text instead. The search takes the first match, so a new case must name text whose
    // first occurrence is the one to be damaged.
    struct Case {
        const char* what;
        const char* find;
        const char* replace;
    } cases[] = {
        { "material count above 256", "*MATERIAL_COUNT 3", "*MATERIAL_COUNT 257" },
        { "material out of order", "*MATERIAL 1 {", "*MATERIAL 5 {" },
        { "submaterial out of order", "*SUBMATERIAL 1 {", "*SUBMATERIAL 4 {" },
        { "submaterial count above 256", "*NUMSUBMTLS 2", "*NUMSUBMTLS 300" },
        { "face names a missing vertex", "1	0	2	3	-1	0",
            "1	0	2	9	-1	0" },
        { "face material above 255", "1	0	2	3	-1	0", "1	0	2	3	256	0" },
        { "submaterial above 255", "1	0	2	3	-1	0", "1	0	2	3	1	300" },
        { "texture face names a missing texture vertex", "1	0	2	1\n", "1	0	2	7\n" },
        { "too many vertices",
            "*MESH_NUMVERTEX 4\n\t\t*MESH_NUMFACES 2\n\t\t*MESH_VERTEX_LIST {\n\t\t\t0	0.0	0.0	0.0",
            "*MESH_NUMVERTEX 600001\n\t\t*MESH_NUMFACES 2\n\t\t*MESH_VERTEX_LIST {\n\t\t\t0	0.0	0.0	0.0" },
        { "vertex line is not numbers", "2	100.0	100.0	0.0", "*MESH_VERTEX 2" },
        { "directional light without its target", "\t\t*NODE_NAME \"sun.Target\"\n\t\t*CONTROL_POS_TRACK {",
            "\t\t*NODE_NAME \"sun.Target\"\n\t\t*CONTROL_POS_TRUCK {" },
        { "export ends inside a light", "*LIGHT_SPECULAR 1\n\t}\n", nullptr },
        { "export ends inside an object", "\t\t\t1	100.0	0.0	0.0\n", nullptr },
    };
    for (const Case& c : cases) {
        std::string text = kExport;
        const size_t at = text.find(c.find);
        // Stops the test when an edit of kExport has removed the text a case looks for. Without
        // it, replace would throw on the position npos, and the cutting branch would compute a
        // wrapped length.
        ASSERT_NE(at, std::string::npos) << c.what;
        if (c.replace)
            text.replace(at, std::strlen(c.find), c.replace);
        else
            text.resize(at + std::strlen(c.find)); // the export ends there
        BuildFixture b(text);
        EXPECT_FALSE(b.Import()) << c.what;
    }
}

// The limit is inclusive: indices 0 to 255 fit the 256 steps of the remap index.
TEST(AseImport, MaterialCountOf256IsAcceptedAnd257Stops)
{
    for (int count : { 256, 257 }) {
        ase::Scene s;
        for (int i = 0; i < count; ++i)
            s.materials.push_back(Mat(("m" + std::to_string(i)).c_str(), ""));
        s.objects = { Floor("f", 100) };
        BuildFixture b(s);
        EXPECT_EQ(b.Import(), count == 256) << count;
    }
}

TEST(AseImport, StopOrMissingBlockDoesNotLoseTheMaterialsOrTheObjectCount)
{
    // Without a scene block the materials are still found.
    std::string text = kExport;
    // Spoils the token that precedes the ambient line in the scene block. The block then counts as
    // missing, and the ambient colour is 0x20202020 instead of the one in the export.
    text.replace(text.find("*SCENE_FIRSTFRAME"), 17, "*SCENE_FIRST");
    BuildFixture b(text);
    ASSERT_TRUE(b.Import());
    EXPECT_EQ(b.ctx.BuildMaterialCount, 3);
    EXPECT_EQ(b.ctx.MapAmbient, 0x20202020u);

    // An object without normals is reported; the scan stops on the next object, which is lost, and the
    // object count becomes the number read.
    std::string noNormals = kExport;
    // Only the portal's first face normal begins 0.0 1.0, so this finds the second object's block
    // and not the wall's. The erased span runs to the object's transform and takes the closing
    // braces of the normals and of the mesh with it.
    const size_t from = noNormals.find("\t\t*MESH_NORMALS {\n\t\t\t*MESH_FACENORMAL 0\t0.0\t1.0");
    const size_t to = noNormals.find("*TM_ANIMATION {\n\t\t*NODE_NAME \"light_portal_a\"");
    ASSERT_NE(from, std::string::npos);
    noNormals.erase(from, to - from);
    BuildFixture n(noNormals);
    // An object without normals does not make the import fail; it only shows in the error count.
    ASSERT_TRUE(n.Import());
    EXPECT_EQ(n.ctx.reportedErrors, 1);
    EXPECT_TRUE(n.ctx.portals.empty());
    EXPECT_TRUE(n.ctx.staticMeshes.empty()); // the object after it is skipped
    // Of the four objects in the export, static_lamp.msh is the one lost.
    EXPECT_EQ(n.ctx.objectCount, 3u);
}

} // namespace

namespace {

// Opacity maps: the alpha probe of the loaded texture decides between alpha tested and alpha blended.
TEST(BuildMaterials, OpacityMapAlphaProbe)
{
    testing_support::TempDir data;
    testing_support::ScopedCurrentDir cwd(data.path());
    // Made inside the temporary current directory, because the import shortens bitmap paths to
    // relative ones that begin at the textures folder.
    ASSERT_TRUE(os::CreateDirs(data / "textures"));
    gfx::Ref<gfx::Adapter> adapter(gfx::CreateAdapter(gfx::Backend::Recording));
    ASSERT_TRUE(adapter);
    gfx::PresentParameters pp;
    pp.backBufferWidth = pp.backBufferHeight = 64;
    gfx::Ref<gfx::Device> device;
    ASSERT_EQ(adapter->CreateDevice(0, gfx::DEVTYPE_HAL, nullptr, 0, &pp, device.put()), gfx::GFX_OK);

    // Texels are read in order. A texture gets 255, alpha tested, once both 0 and 255 have been
    // seen before any graded value; otherwise it gets 4. So 0, 255, 128 gives 255, but a leading
    // 128 gives 4. The opaque case has no 0 and the clear case no 255, so both give 4.
    struct Case {
        const char* name;
        std::vector<uint32_t> alphas; // row by row, 2 x 2
        uint8_t blend;
    } cases[] = {
        { "cutout", { 0, 255, 255, 0 }, 255 },
        { "graded_first", { 128, 0, 255, 255 }, 4 },
        { "graded_after_both", { 0, 255, 128, 255 }, 255 }, // both extremes seen before the first graded texel
        { "opaque", { 255, 250, 255, 255 }, 4 },
        { "clear", { 0, 7, 0, 0 }, 4 },
    };
    ase::Scene s;
    for (const Case& c : cases) {
        gfx::Ref<gfx::Texture> tex;
        ASSERT_EQ(
            device->CreateTexture(2, 2, 1, 0, gfx::FMT_A8R8G8B8, gfx::POOL_MANAGED, tex.put(), nullptr), gfx::GFX_OK);
        gfx::LockedRect lr;
        ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), gfx::GFX_OK);
        // Rows lie lr.pitch bytes apart, which may be more than the 8 bytes of two texels, so the
        // row offset is added in bytes before the cast to 32-bit texels.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + y * lr.pitch)[x]
                    = (c.alphas[static_cast<size_t>(2 * y + x)] << 24) | 0x808080u;
        tex->UnlockRect(0);
        const std::string file = std::string("textures/") + c.name + ".dds";
        ASSERT_EQ(gfx::SaveTextureToFile(file.c_str(), gfx::ImageFileFormat::Dds, tex.get()), gfx::GFX_OK);
        // The material names a .bmp while the file on disk is a .dds, so the test also depends on
        // the import finding the texture under the other extension.
        ase::Material m = Mat(c.name, ("C:\\game\\textures\\" + std::string(c.name) + ".bmp").c_str());
        m.opacity = true;
        s.materials.push_back(m);
    }
    s.objects = { Floor("f", 100) };
    // Must come after the last file is saved and before the import, so that the index includes the
    // new textures.
    os::RefreshPathIndex();
    BuildFixture b(s);
    // Set before Import, which loads the textures through this device in order to read their
    // alpha.
    b.ctx.device = device.get();
    ASSERT_TRUE(b.Import());
    // Each case has its own texture path, so no entries are shared and entry i belongs to case i.
    ASSERT_EQ(b.ctx.BuildMaterialCount, std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(b.ctx.BuildMaterialTable[i].blendKind, cases[i].blend) << cases[i].name;
        EXPECT_TRUE(b.ctx.BuildMaterialTable[i].texture) << cases[i].name;
    }
}

} // namespace

namespace {

// Checks both sides of the limit: 256 sources fill the table and import, and one more makes the
// whole import fail rather than dropping the extra light.
TEST(AseImport, VolumetricSourcesBeyondTheTableAreRefused)
{
    for (int count : { 256, 257 }) {
        ase::Scene s;
        for (int i = 0; i < count; ++i) {
            // The loop number comes after the 01 and 100 that the prefix uses, so each light has
            // its own name but the same flicker and speed.
            ase::Light l = Omni(("volumetric_fog_01_100_" + std::to_string(i)).c_str(), { 0, 100, 0 });
            l.attenuation = true;
            l.attnEnd = 50;
            s.lights.push_back(l);
        }
        s.objects = { Floor("f", 100) };
        BuildFixture b(s);
        EXPECT_EQ(b.Import(), count == 256) << count;
        // The count is checked only after a successful import; nothing is expected of the tables
        // when the import is refused.
        if (count == 256) {
            EXPECT_EQ(b.ctx.volumetricCount, 256u);
        }
    }
}

} // namespace
