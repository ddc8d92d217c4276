// Writes the generated seed corpora of the fuzz targets with the program's own writers:
// fuzz_<group>_seeds <folder> makes <folder>/<target>/<file> for each seed of its group's targets.
#include "fuzz_support.h"
#if FUZZ_ENGINE_SEEDS
#include "Entity/Behavior/PathTraking.h"
#include "Entity/saved_records.h"
#include "PhysX/GameDynamicBody.h"
#include "PhysX/Physics.h"
#include "anm_writer.h"
#include "core/config.h"
#include "core/file_system.h"
#include "gui/ScripInterfaceManager.h"
#include "map_writer.h"
#include "msh_writer.h"
#include "pack_writer.h"
#include "per_writer.h"
#include "persons/hero_controller.h"
#include "recording_device.h"
#include "rgd_writer.h"
#include "sound/AlarmMusic.h"
#include "sound/music.h"

#include <boost/archive/binary_oarchive.hpp>
#include <cstring>
#include <sstream>
#else
#include "../tests/platform/font/tiny_font.h"
#include "platform/font/font.h"
#include "platform/physics/physics.h"
#include "platform/physics/scene_collection.h"
#endif
#include "platform/audio/encode.h"
#include "platform/gfx/dds.h"
#include "platform/gfx/image.h"
#include "platform/gfx/image_file.h"

#if !FUZZ_ENGINE_SEEDS
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#endif

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_root;
int g_failures = 0;

void Put(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    if (bytes.empty() || !fuzz::WriteFile(g_root + "/" + target + "/" + name, bytes.data(), bytes.size())) {
        std::fprintf(stderr, "fuzz_seeds: cannot make %s/%s\n", target.c_str(), name.c_str());
        ++g_failures;
    }
}

#if !FUZZ_ENGINE_SEEDS
gfx::Image Pattern(gfx::ImageType type, gfx::ImageFormat format, uint32_t w, uint32_t h, uint32_t levels)
{
    gfx::Image image;
    image.Create(type, format, w, h, 1, levels);
    for (uint32_t face = 0; face < image.Faces(); ++face)
        for (uint32_t level = 0; level < image.Levels(); ++level) {
            const uint32_t lw = image.Width(level), lh = image.Height(level);
            std::vector<gfx::Color4> px(size_t(lw) * lh);
            for (uint32_t y = 0; y < lh; ++y)
                for (uint32_t x = 0; x < lw; ++x)
                    px[size_t(y) * lw + x] = { float(x) / lw, float(y) / lh, float(face) / 6, float((x ^ y) & 1) };
            gfx::WritePixels(format, px, lw, lh, image.Data(face, level), image.RowPitchOf(level));
        }
    return image;
}

void ImageSeeds()
{
    using gfx::ImageFormat;
    using gfx::ImageType;
    const gfx::Image rgb = Pattern(ImageType::Texture, ImageFormat::X8R8G8B8, 5, 3, 1);
    std::vector<uint8_t> bmp;
    gfx::EncodeBmp(rgb, bmp);
    Put("image", "a.bmp", bmp);
    // We write no TGA, PNG or JPG of our own: those seeds come from the image library's writer.
    const int w = 8, h = 4;
    std::vector<uint8_t> rgbaPixels(size_t(w) * h * 4);
    for (size_t i = 0; i < rgbaPixels.size(); ++i)
        rgbaPixels[i] = uint8_t(i * 37);
    auto collect = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    std::vector<uint8_t> tga, tgaRle, png, jpg;
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(collect, &tga, w, h, 4, rgbaPixels.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(collect, &tgaRle, w, h, 3, rgbaPixels.data());
    stbi_write_png_to_func(collect, &png, w, h, 4, rgbaPixels.data(), w * 4);
    stbi_write_jpg_to_func(collect, &jpg, w, h, 3, rgbaPixels.data(), 80);
    Put("image", "a.tga", tga);
    Put("image", "rle.tga", tgaRle);
    Put("image", "a.png", png);
    Put("image", "a.jpg", jpg);
    struct DdsSeed {
        const char* name;
        ImageType type;
        ImageFormat format;
        uint32_t w, h, levels;
    } dds[] = {
        { "dxt1.dds", ImageType::Texture, ImageFormat::DXT1, 8, 8, 4 },
        { "dxt5.dds", ImageType::Texture, ImageFormat::DXT5, 4, 8, 1 },
        { "argb.dds", ImageType::Texture, ImageFormat::A8R8G8B8, 3, 2, 2 },
        { "cube.dds", ImageType::CubeTexture, ImageFormat::X8R8G8B8, 2, 2, 1 },
        { "l8.dds", ImageType::Texture, ImageFormat::L8, 4, 4, 1 },
    };
    for (const DdsSeed& d : dds) {
        std::vector<uint8_t> bytes;
        gfx::EncodeDds(Pattern(d.type, d.format, d.w, d.h, d.levels), bytes);
        Put("image", d.name, bytes);
    }
}

// A small saved physics scene: a ground plane, a box and a ball tied by a hinge, and a two-triangle floor mesh.
void PhysicsSeeds()
{
    struct Quiet : phys::OutputStream {
        void reportError(phys::ErrorCode, const char*, const char*, int) override { }
        phys::AssertResponse reportAssertViolation(const char*, const char*, int) override
        {
            return phys::AssertResponse::Continue;
        }
        void print(const char*) override { }
    } quiet;
    phys::PhysicsSdk* sdk = phys::CreatePhysicsSdk(phys::kSdkVersion, &quiet);
    if (!sdk) {
        ++g_failures;
        return;
    }
    phys::SceneDesc sceneDesc;
    phys::Scene* scene = sdk->createScene(sceneDesc);
    phys::SceneCollectionPtr collection = phys::CreateCollection();

    phys::PlaneShapeDesc plane;
    phys::ActorDesc ground;
    ground.shapes.push_back(&plane);
    ground.name = "ground";
    phys::Actor* groundActor = scene->createActor(ground);

    phys::BoxShapeDesc box;
    box.dimensions = { 0.5f, 0.25f, 0.5f };
    phys::BodyDesc body;
    phys::ActorDesc crate;
    crate.shapes.push_back(&box);
    crate.body = &body;
    crate.density = 200.0f;
    crate.globalPose.t = { 0, 3, 0 };
    crate.name = "crate";
    phys::Actor* crateActor = scene->createActor(crate);

    phys::SphereShapeDesc ball;
    ball.radius = 0.3f;
    phys::ActorDesc lamp;
    lamp.shapes.push_back(&ball);
    lamp.body = &body;
    lamp.density = 100.0f;
    lamp.globalPose.t = { 2, 3, 0 };
    lamp.name = "lamp";
    phys::Actor* lampActor = scene->createActor(lamp);

    std::vector<phys::Vec3> points { { -5, 0, -5 }, { -5, 0, 5 }, { 5, 0, 5 }, { 5, 0, -5 } };
    std::vector<uint32_t> triangles { 0, 1, 2, 0, 2, 3 };
    phys::TriangleMeshDesc meshDesc;
    meshDesc.numVertices = 4;
    meshDesc.numTriangles = 2;
    meshDesc.points = points.data();
    meshDesc.triangles = triangles.data();
    phys::TriangleMeshShapeDesc meshShape;
    meshShape.meshData = sdk->createTriangleMesh(meshDesc);
    phys::ActorDesc floor;
    floor.shapes.push_back(&meshShape);
    floor.name = "floor";
    phys::Actor* floorActor = scene->createActor(floor);

    phys::RevoluteJointDesc hinge;
    hinge.actor[0] = crateActor;
    hinge.actor[1] = lampActor;
    hinge.setGlobalAnchor({ 1, 3, 0 });
    hinge.setGlobalAxis({ 0, 0, 1 });
    hinge.flags = phys::kRevoluteLimitEnabled;
    hinge.limit.low.value = -0.25f;
    hinge.limit.high.value = 0.75f;
    scene->createJoint(hinge);
    phys::SphericalJointDesc cord;
    cord.actor[0] = lampActor;
    cord.actor[1] = groundActor;
    cord.setGlobalAnchor({ 2, 3.4f, 0 });
    cord.name = "cord";
    scene->createJoint(cord);

    for (phys::Actor* a : { crateActor, lampActor, floorActor })
        if (!a || !phys::AddActor(*collection, *a, "_castType_2_objType_1_objIndex_7"))
            ++g_failures;
    scene->resetJointIterator();
    while (phys::Joint* j = scene->getNextJoint())
        phys::AddJoint(*collection, *j);
    const std::string path = g_root + "/physics_xml/scene.xml";
    std::filesystem::create_directories(g_root + "/physics_xml");
    if (!phys::SaveCollection(*collection, path, phys::CollectionFileType::Xml))
        ++g_failures;
    collection.reset();
    sdk->release();
}

void AudioSeeds()
{
    std::vector<int16_t> mono(800), stereo(1600);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = int16_t(8000 * std::sin(double(i) * 0.1));
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = int16_t(6000 * std::sin(double(i) * 0.07));
    Put("wav", "mono16.wav", audio::EncodeWav(mono, 1, 22050, 16));
    Put("wav", "stereo8.wav", audio::EncodeWav(stereo, 2, 11025, 8));
    Put("ogg", "mono.ogg", audio::EncodeOggVorbis(mono, 1, 22050, 0.1f));
    Put("ogg", "stereo.ogg", audio::EncodeOggVorbis(stereo, 2, 44100, 0.1f));
}

void FontSeeds()
{
    const std::vector<uint8_t> tiny = tiny_font::Make();
    // The seed must be a font our reader takes, or the fuzzer starts from nothing.
    const std::string check = g_root + "/scratch/tiny.ttf";
    std::unique_ptr<font::Font> face;
    if (fuzz::WriteFile(check, tiny.data(), tiny.size()) && font::AddPrivateFont(check))
        face = font::Font::Create("Tiny", 16, font::kWeightNormal, false);
    if (!face || face->GlyphIndex(U'A') != 1 || face->GlyphIndex(U'V') != 2 || face->GlyphIndex(0x416) != 1
        || face->Kerning(U'A', U'V') >= 0 || face->TextExtent(u"AV").cx <= 0) {
        std::fprintf(stderr, "fuzz_seeds: the tiny font is not read as a font\n");
        ++g_failures;
    }
    font::RemovePrivateFonts();
    Put("fontfile", "tiny.ttf", tiny);
}

#endif

#if FUZZ_ENGINE_SEEDS
std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The targets that read several kinds of file take a leading byte that picks the kind or the mode.
std::vector<uint8_t> Prefixed(uint8_t first, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out { first };
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void ModelSeeds()
{
    const std::vector<uint8_t> box = meshgen::Write(meshgen::SampleBox());
    Put("mesh", "box_legacy", Prefixed(0, box));
    Put("mesh", "box_shader_bump", Prefixed(3, box));
    Put("mesh", "box_positions", Prefixed(4, box));
    Put("mesh", "figure", Prefixed(1, meshgen::Write(meshgen::SampleFigure())));
    Put("mesh", "rig", Prefixed(0, meshgen::Write(meshgen::SampleRig())));

    const std::string scratch = g_root + "/scratch";
    if (!mapfile::WriteSampleData(scratch)) {
        std::fprintf(stderr, "fuzz_seeds: cannot make the sample map\n");
        ++g_failures;
        return;
    }
    const std::vector<uint8_t> map = ReadAll(scratch + "/maps/sample.map");
    Put("map", "sample_legacy", Prefixed(0, map));
    Put("map", "sample_deferred", Prefixed(1, map));
    Put("map", "sample_cam", Prefixed(2, ReadAll(scratch + "/maps/sample_00.cam")));
}

void PersonSeeds()
{
    Put("anm", "base.anm", persongen::WriteAnm(persongen::SampleBaseSet()));
    std::vector<rgdwriter::Record> parts(3);
    for (uint32_t b = 0; b < parts.size(); ++b) {
        parts[b].bone = b;
        parts[b].swing1 = { 0.6f, 0.0f, 0.0f, 0.0f };
        parts[b].anchor = { 0.0f, 0.1f * float(b), 0.0f };
    }
    Put("rgd", "three_parts.rgd", rgdwriter::Write(parts));
    Put("rgd", "empty.rgd", rgdwriter::Write({}));
    Put("per", "hero.per", persongen::WritePer(persongen::SampleHero()));
    Put("per", "soldier.per", persongen::WritePer(persongen::SampleSoldier()));
    Put("per", "worker.per", persongen::WritePer(persongen::SampleWorker()));
    // The shipped descriptions as the hero's own file, an NPC's own file and a scene-local file.
    const std::filesystem::path persons = std::filesystem::path(ENGINE_DATA_DIR) / "persons";
    Put("entity", "mhero", Prefixed(1, ReadAll(persons / "mhero.xml")));
    Put("entity", "soldier", Prefixed(0, ReadAll(persons / "soldier.xml")));
    Put("entity", "worker_local", Prefixed(2, ReadAll(persons / "worker.xml")));
}

// Scene images written field by field in the file's section order: an empty scene, one with two linked
// waypoints, a trigger and a PVolume, and that one with a patrol path and persons.
void SceneSeeds()
{
    struct Bytes {
        std::vector<uint8_t> b;
        Bytes& I(int32_t v)
        {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
            return *this;
        }
        Bytes& F(float f)
        {
            int32_t i;
            std::memcpy(&i, &f, 4);
            return I(i);
        }
        Bytes& B(uint8_t v)
        {
            b.push_back(v);
            return *this;
        }
        Bytes& Zeros(size_t n)
        {
            b.insert(b.end(), n, 0);
            return *this;
        }
        Bytes& Str(const char* s, size_t width)
        {
            const size_t start = b.size();
            Zeros(width);
            std::memcpy(&b[start], s, std::strlen(s));
            return *this;
        }
        Bytes& Add(const Bytes& o)
        {
            b.insert(b.end(), o.b.begin(), o.b.end());
            return *this;
        }
    };
    // Nak models, persons and the joint section default to empty sections.
    Bytes noNaks, noPersons, noJoints;
    noNaks.I(0).I(9100);
    noPersons.I(0).I(0);
    noJoints.I(11776);
    // The sections other subsystems own (projectors, tools, sound zones, sound emitters, smoke emitters and
    // light bolts), empty unless a seed fills them.
    Bytes projectors, tools, zones, emitters, smoke, bolts;
    projectors.I(0).I(680);
    tools.I(0).I(0);
    zones.I(0).I(456);
    emitters.I(0).I(180);
    smoke.I(0).I(0);
    bolts.I(0).I(460);
    auto scene = [&](const Bytes& waypoints, const Bytes& triggers, const Bytes& volumes, const Bytes& naks,
                     const Bytes& persons, const Bytes& joints) {
        Bytes s;
        s.I(1).I(2).Add(waypoints);
        s.I(0).I(1260); // portals
        s.Add(naks);
        s.Add(projectors);
        s.I(77).Add(triggers);
        s.I(0).I(10); // monster generators
        s.Add(persons);
        s.Add(tools);
        s.Add(zones);
        s.B(0).Add(emitters);
        s.Add(volumes);
        s.Add(smoke);
        s.Str("ambience/loop.ogg", 256).I(-500).Str("ambience/bird.ogg", 256).I(-800).I(30).I(10);
        s.Add(joints);
        s.B(1).F(100).F(500).I(int32_t(0xff204060)).B(0).B(0);
        s.Str("music/second.ogg", 256).Str("", 256).Zeros(2 + 8 + 3 + 4);
        s.Add(bolts);
        s.I(0).Zeros(256);
        s.I(0).I(52); // script cameras
        return s.b;
    };
    Bytes none;
    none.I(0).I(52);
    Bytes noTriggers;
    noTriggers.I(0).I(100);
    Bytes noVolumes;
    noVolumes.I(0).I(44);
    Put("scene", "empty", scene(none, noTriggers, noVolumes, noNaks, noPersons, noJoints));
    Bytes w;
    w.I(2).I(48);
    w.I(4).F(1).F(2).F(3).B(1).Zeros(3).I(1).I(0).B(0).Zeros(19).I(1);
    w.I(4).F(5).F(0).F(0).B(1).Zeros(3).I(1).I(0).B(0).Zeros(19).I(0);
    Bytes t;
    t.I(1).I(100).Zeros(4).F(10).F(0).F(0).F(-1).F(-1).F(-1).F(1).F(1).F(1).Zeros(100 - 40);
    Bytes v;
    v.I(1).I(44).B(0).B(1).Zeros(2).F(0).F(0).F(0).F(10).F(10).F(10).F(0).F(90).F(0).I(3);
    Put("scene", "waypoints", scene(w, t, v, noNaks, noPersons, noJoints));

    // A patrol path of three linked navigation points (the marker mesh the target provides) and two persons, one
    // of them without a person file, in short records (Nak models: active byte, box, model name, position and
    // scale; joints: slot 0 with its partner and kind; persons: file name, enabled byte, position and yaw), so
    // that the fuzzer's inputs stay small.
    Bytes naks;
    naks.I(3).I(416);
    for (float x : { 0.0f, 100.0f, 200.0f }) {
        naks.B(1).Zeros(11).F(-5).F(-5).F(-5).F(5).F(5).F(5).Zeros(24).Str("models\\nav\\route.msh", 320);
        naks.F(x).F(0).F(0).Zeros(12).F(1).F(1).F(1);
    }
    Bytes persons;
    persons.I(2).I(152);
    persons.Str("persons/absent.per", 128).B(1).Zeros(3).F(10).F(0).F(10).Zeros(4).F(90).Zeros(0);
    persons.Zeros(128).B(1).Zeros(3).F(20).F(0).F(20).Zeros(4).F(0);
    Bytes joints;
    joints.I(644);
    for (int32_t next : { 1, 2, -1 }) {
        joints.B(next >= 0 ? 1 : 0).Zeros(127).I(next).Zeros(640 - 132).B(next >= 0 ? 29 : 0).Zeros(3);
    }
    Put("scene", "patrol_short", scene(w, t, v, naks, persons, joints));

    // One short record in each section other subsystems own: a projector with a two-point mesh, a tool, a sound
    // zone, a sound emitter, a smoke emitter and a light bolt.
    projectors = Bytes();
    projectors.I(1).I(216).B(1).Zeros(203).I(2).I(3).Zeros(4).F(1).F(2).F(3).F(4).F(5).F(6).I(0x00010000).B(1).B(0);
    tools = Bytes();
    tools.I(1).I(32).Zeros(20).F(90).F(0).F(180);
    zones = Bytes();
    zones.I(1).I(40).B(1).B(0).Zeros(2).F(100).F(0).F(0).F(50).F(60).F(70).F(0).I(3).I(1);
    emitters = Bytes();
    emitters.I(1).I(164).Str("sounds/none.wav", 128).F(100).F(900).I(0).B(1).B(0).B(1).B(0).F(1).F(2).F(3).I(0).I(25);
    smoke = Bytes();
    smoke.I(1).I(36).B(1).Zeros(19).B(2).Zeros(3).F(10).F(20).F(30);
    bolts = Bytes();
    bolts.I(1).I(8).I(1).I(2);
    Put("scene", "owned_sections", scene(w, t, v, noNaks, noPersons, noJoints));
}

// A GUI with elements that need no data files, saved as a saved game holds it (without the trailing checksum,
// which the target adds).
void GuiSeeds()
{
    fuzz::InstallRecordingDevice();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    ScripInterfaceManager gui;
    std::ostringstream empty(std::ios::binary);
    gui.save(empty);
    gui.m_scale[0] = 1.25f;
    gui.addStaticTextFromUniFile("said", "", 0);
    gui.setStaticTextWText("said", u"set by a script");
    gui.addListBox("list", "");
    gui.addListBoxRow("list", u"row");
    gui.addSwitcher("sw", "");
    gui.addTextEdit("name", "");
    gui.addElementByKind("opt", kSICheck, "");
    gui.setElementParent("opt", "list");
    gui.addDigitCounter("ammo", 3, "list", 0, 0, 0.3f, 0.1f);
    gui.setDigitCounterValue("ammo", 42);
    gui.fadeOutElement("said", 2);
    std::ostringstream full(std::ios::binary);
    gui.save(full);
    for (const auto& [name, bytes] : { std::pair { "empty", empty.str() }, std::pair { "elements", full.str() } }) {
        if (bytes.size() < 4) {
            ++g_failures;
            continue;
        }
        Put("sisav", name, std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
    }
}

// Saved-game parts as their writers make them, each after the byte that picks its reader in the target.
void SaveSeeds()
{
    MainHeroController controller;
    controller.viewLimits[0] = 1.2f;
    controller.carHeading = 0.5f;
    std::vector<uint8_t> hero;
    controller.WriteSavedState(&hero);
    Put("save", "hero", Prefixed(0, hero));

    AddLevelMusicTrack("music/battle.ogg");
    AddLevelMusicTrack("music/calm.wav");
    if (FILE* file = std::tmpfile()) {
        const bool written = SaveLevelMusic(file);
        std::vector<uint8_t> music(size_t(std::ftell(file)));
        std::rewind(file);
        if (written && std::fread(music.data(), 1, music.size(), file) == music.size())
            Put("save", "music", Prefixed(1, music));
        else
            ++g_failures;
        std::fclose(file);
    }
    ReleaseLevelMusic();

    std::ostringstream alarm(std::ios::binary);
    AlarmMusic::Get()->Restart();
    AlarmMusic::Get()->Save(alarm);
    AlarmMusic::Destroy();
    const std::string alarmBytes = alarm.str();
    Put("save", "alarm", Prefixed(2, std::vector<uint8_t>(alarmBytes.begin(), alarmBytes.end())));

    CPathTraking path;
    path.SetStart(vector3(0, 0, 0));
    path.SetGoal(vector3(300, 0, 0));
    path.Points() = { vector3(300, 0, 0), vector3(200, 0, 100), vector3(100, 0, 0) };
    std::ostringstream archive(std::ios::binary);
    {
        boost::archive::binary_oarchive out(archive);
        out << static_cast<const CPathTraking&>(path);
    }
    const std::string pathBytes = archive.str();
    Put("save", "path", Prefixed(3, std::vector<uint8_t>(pathBytes.begin(), pathBytes.end())));

    // The physics archive without its trailing checksum (the target adds it): a tool body and a Nak part body,
    // neither with an actor, and one attached mesh.
    {
        Physics physics;
        for (int type : { 2, 6 }) { // a tool and a Nak part
            auto* body = new GameDynamicBody();
            body->getGameObject()->objType = type;
            body->getGameObject()->objIndex = 1;
            body->getGameObject()->name = "piece";
            physics.m_gameDynBodies.push_back(body);
        }
        physics.m_attachedMeshes.push_back({ 0, 1, 0, phys::Vec3(1, 2, 3), phys::Vec3(0, 1, 0), phys::Vec3(1, 1, 1) });
        std::ostringstream out(std::ios::binary);
        physics.save(out, g_root + "/scratch/physics.xml");
        const std::string bytes = out.str();
        if (bytes.size() > 4)
            Put("save", "physics", Prefixed(4, std::vector<uint8_t>(bytes.begin(), bytes.end() - 4)));
        else
            ++g_failures;
    }
}

void FileSystemSeeds()
{
    std::vector<pack_writer::PackSource> files { { "a.txt", std::vector<uint8_t>(16, 'a'), -1 },
        { "b.txt", std::vector<uint8_t>(200, 'b'), -1 } };
    const std::string scratch = g_root + "/scratch/packs";
    std::filesystem::create_directories(scratch);
    std::string error;
    if (!pack_writer::WritePacks(scratch, files, pack_writer::PackOptions(), &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        ++g_failures;
        return;
    }
    Put("pack", "index", Prefixed(0, ReadAll(scratch + "/Resourse.info")));
    Put("pack", "missing", Prefixed(1, { 5, 0, 0, 0, 'x', '.', 't', 'x', 't', 1, 0, 0, 0, 'y' }));
    Put("pack", "part", Prefixed(2, ReadAll(scratch + "/Resourse.pak0")));

    const auto saved = ConfigFileImage(1, 1);
    Put("config", "config.cfg", std::vector<uint8_t>(saved.begin(), saved.end()));
}

// Bytes of a UTF-16LE text file with its byte-order mark.
std::vector<uint8_t> Utf16File(const std::u16string& text)
{
    std::vector<uint8_t> bytes { 0xFF, 0xFE };
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The menu target writes the same bytes to every file it reads: one seed in each file's own form.
void MenuSeeds()
{
    const auto defaults = ConfigFileImage(0, 0);
    Put("menu", "defaults.cfg", std::vector<uint8_t>(defaults.begin(), defaults.end()));
    Put("menu", "credits.txt", Utf16File(u"Credits\r\n\r\nProgramming\r\nA. Person\r\n"));
    Put("menu", "startLevel.txt", Bytes("levels/sample/sample.txt\r\n"));
    Put("menu", "video.txt", Bytes("sshoots/take000000.bmp\n"));
    Put("menu", "comic.txt", Bytes("LOADTXT 1 100 200 300 ffc000\nLOADTXT 2 10 20 30 ff\n"));
    // A line longer than the scan takes in one piece: the characters after the cut still count.
    Put("font", "long_line.txt", Utf16File(std::u16string(4999, u'a') + u"\u0436\u0437\r\n\u0438"));
    Put("font", "dialogs.txt", Utf16File(u"Hello\r\n\u0416\u0438\u0437\u043d\u044c \u00e9\u00fc\r\n\u2014\u20ac\r\n"));
}

// The script API target: two-byte function numbers (taken modulo the function count), an argument count and one
// byte per argument (0: nil, else a bad value). Together the seeds call the first 768 functions, each with its
// own mix of arguments.
void LuaApiSeeds()
{
    constexpr int kSeeds = 16, kCallsPerSeed = 48;
    for (int seed = 0; seed < kSeeds; ++seed) {
        std::vector<uint8_t> bytes;
        for (int c = 0; c < kCallsPerSeed; ++c) {
            const int function = seed * kCallsPerSeed + c;
            const int count = 1 + function % 5;
            bytes.push_back(uint8_t(function & 0xFF));
            bytes.push_back(uint8_t(function >> 8));
            bytes.push_back(uint8_t(count));
            for (int a = 0; a < count; ++a)
                bytes.push_back(uint8_t((function * 7 + a * 13) % 256));
        }
        Put("lua_api", "calls" + std::to_string(seed), bytes);
    }
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = argv[1];
#if FUZZ_ENGINE_SEEDS
    ModelSeeds();
    FileSystemSeeds();
    MenuSeeds();
    PersonSeeds();
    SceneSeeds();
    GetFileSystem()->UsePacks() = 0;
    SaveSeeds();
    GuiSeeds();
    LuaApiSeeds();
    std::error_code ec;
    std::filesystem::remove_all(g_root + "/scratch", ec);
#else
    ImageSeeds();
    AudioSeeds();
    PhysicsSeeds();
    FontSeeds();
    std::error_code ec;
    std::filesystem::remove_all(g_root + "/scratch", ec);
#endif
    return g_failures == 0 ? 0 : 1;
}
