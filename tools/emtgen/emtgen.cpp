// Writes the particle emitters of the data tree (".emt": int32 record length, then the 896-byte emitter record)
// and their particle textures (textures/particles/*.dds, with the weapons' muzzle flash):
//   emitters/smoke, fire, sparks, drop_smoke, burn, man_fire, man_fire_smoke, water_buble, molotov(_smoke),
//   granata(_smok), bow_smok, roket_smok, plazma_smok, blood/*, boom/*, hits/*, explosion/*, total/electro(_smok),
//   weapon/targ/global/t_musor, weapon/muzzle_sparks, weapon/muzzle_smoke
// Usage: emtgen <data folder>
#include "../texgen/draw.h"
#include "effects/smoke_emitters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using texgen::Canvas;
using texgen::Color4;

namespace {

// Packs the channels as 0xAARRGGBB: Argb(255, 255, 200, 120) is 0xFFFFC878. Each argument must be
// 0 to 255, as a larger one would spill into the channel above it.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

// A record with the values every emitter here shares: running on its own, drawn everywhere it is seen.
SmokeEmitter Base(const char* texture)
{
    // The empty braces give plain fields that no preset assigns a defined value instead of stack
    // leftovers. That matters because WriteEmitter copies the record byte for byte.
    SmokeEmitter e {};
    // snprintf cuts a path that is too long for the field and still ends it with a zero.
    std::snprintf(e.textureName, sizeof e.textureName, "%s", texture);
    e.texture = -1;
    e.soundVoice = -1;
    e.alwaysOn = 1;
    e.fadeDistance = 100.0f;
    e.boxMin = gfx::Vector3(-100, -20, -100);
    e.boxMax = gfx::Vector3(100, 300, 100);
    return e;
}

// Rising, growing, fading grey puffs, blended over the scene by the soft puff's alpha.
SmokeEmitter Smoke(float size, uint32_t alpha, uint32_t grey, uint32_t life)
{
    SmokeEmitter e = Base("textures/particles/smoke.dds");
    e.spawnInterval = 3;
    e.spawnIntervalJitter = 2.0f;
    e.burstCount = 1;
    e.startColor = Argb(alpha, grey, grey, grey);
    // The end colour has alpha 0, so a puff fades out instead of vanishing at full strength, and
    // half the grey, rounded down: a start grey of 110 ends at 55.
    e.endColor = Argb(0, grey / 2, grey / 2, grey / 2);
    e.colorOverLife = 1;
    e.blendType = 2;
    e.velocity = gfx::Vector3(0, 1.2f, 0);
    e.velocityJitter = gfx::Vector3(0.6f, 0.3f, 0.6f);
    e.acceleration = gfx::Vector3(0, 0.02f, 0);
    e.volumeSize = gfx::Vector3(size, 2, size);
    e.size = size;
    e.sizeJitter = size * 0.5f;
    e.sizeGrowth = 0.25f;
    e.sizeGrowthJitter = 0.1f;
    e.lifeTicks = life;
    e.lifeTicksJitter = float(life) * 0.3f;
    // The limit is the same for each smoke, whatever its life; the burst presets below derive
    // theirs from the burst instead.
    e.maxParticles = 64;
    e.randomAngle = 1;
    e.spin = 0.02f;
    e.windAffected = 1;
    e.deceleration = 0.01f;
    e.particleMode = 1;
    e.driftAmplitude = 0.2f;
    return e;
}

// Flames: short-lived bright additive flickers that shrink as they rise, with a light.
SmokeEmitter Fire(float size)
{
    SmokeEmitter e = Base("textures/particles/fire.dds");
    e.spawnInterval = 1;
    e.burstCount = 2;
    e.startColor = Argb(255, 255, 200, 120);
    e.endColor = Argb(0, 160, 40, 0);
    e.colorOverLife = 1;
    e.blendType = 2;
    e.colorScale = 1;
    e.velocity = gfx::Vector3(0, 1.0f, 0);
    e.velocityJitter = gfx::Vector3(0.4f, 0.4f, 0.4f);
    e.volumeSize = gfx::Vector3(size, 1, size);
    e.size = size;
    e.sizeJitter = size * 0.4f;
    // The rate is tied to the size, so large and small flames shrink in the same proportion: -0.4
    // for size 12, -0.2 for size 6.
    e.sizeGrowth = -size / 30.0f;
    e.lifeTicks = 18;
    e.lifeTicksJitter = 8.0f;
    e.maxParticles = 96;
    e.randomAngle = 1;
    e.lightOn = 1;
    e.lightColor = Argb(255, 255, 150, 60);
    // The light grows with the flame: size 12 gives a radius of 300 with a jitter of 48, size 6
    // gives 150 and 24. The casts drop any fraction.
    e.lightRadius = uint32_t(size * 25.0f);
    e.lightRadiusJitter = uint32_t(size * 4.0f);
    return e;
}

// Fast bright sparks that fall under gravity.
SmokeEmitter Sparks(uint32_t count, float speed)
{
    SmokeEmitter e = Base("textures/particles/spark.dds");
    e.spawnInterval = 10;
    e.burstCount = count;
    e.startColor = Argb(255, 255, 230, 160);
    e.endColor = Argb(0, 255, 90, 0);
    e.colorOverLife = 1;
    e.blendType = 2;
    e.velocity = gfx::Vector3(0, speed, 0);
    // The sideways jitter is twice the upward speed, so the sparks fan out rather than rise in a
    // column. Sparks(12, 1.5f) gets (3, 1.5, 3).
    e.velocityJitter = gfx::Vector3(speed * 2, speed, speed * 2);
    e.acceleration = gfx::Vector3(0, -0.8f, 0);
    e.size = 1.0f;
    e.sizeJitter = 0.5f;
    e.lifeTicks = 20;
    e.lifeTicksJitter = 10.0f;
    // Leaves room for four full bursts, 48 particles for a count of 12. Raising burstCount alone
    // would use up that room sooner.
    e.maxParticles = count * 4;
    return e;
}

// A short spray of dark red drops, blended by the drop's alpha.
SmokeEmitter Blood(uint32_t count, float size)
{
    SmokeEmitter e = Base("textures/particles/blood.dds");
    e.spawnInterval = 6;
    e.burstCount = count;
    e.startColor = Argb(230, 120, 0, 0);
    e.endColor = Argb(0, 70, 0, 0);
    e.colorOverLife = 1;
    e.blendType = 2;
    e.velocity = gfx::Vector3(0, 1.0f, 0);
    e.velocityJitter = gfx::Vector3(2.5f, 1.5f, 2.5f);
    e.acceleration = gfx::Vector3(0, -0.6f, 0);
    e.size = size;
    e.sizeJitter = size * 0.5f;
    e.sizeGrowth = 0.05f;
    e.lifeTicks = 24;
    e.lifeTicksJitter = 8.0f;
    e.maxParticles = count * 3;
    e.randomAngle = 1;
    return e;
}

// An explosion: one burst of flipbook fireballs that grow and fade; `scale` 1 small, 2 middle, 3 big.
SmokeEmitter Boom(float scale, uint32_t variant)
{
    SmokeEmitter e = Base("textures/particles/boom.dds");
    e.spawnInterval = 200;
    // The variant only adds particles, which is all that tells the numbered files of one scale
    // apart: Boom(2.0f, 1) bursts 13 and Boom(2.0f, 4) bursts 16.
    e.burstCount = uint32_t(6 * scale) + variant;
    e.startColor = Argb(255, 255, 220, 170);
    e.endColor = Argb(0, 90, 60, 40);
    e.colorOverLife = 1;
    e.blendType = 2;
    e.colorScale = 1;
    e.velocity = gfx::Vector3(0, 0.6f * scale, 0);
    e.velocityJitter = gfx::Vector3(2.0f * scale, 1.0f * scale, 2.0f * scale);
    e.volumeSize = gfx::Vector3(15 * scale, 10 * scale, 15 * scale);
    e.size = 20.0f * scale;
    e.sizeJitter = 10.0f * scale;
    e.sizeGrowth = 0.8f * scale;
    e.lifeTicks = 30;
    e.lifeTicksJitter = 10.0f;
    e.deceleration = 0.04f;
    // Reads burstCount, so it has to follow the assignment above.
    e.maxParticles = e.burstCount * 2;
    e.randomAngle = 1;
    e.flipbook = 1;
    // The grid must match the sheet that BoomSheet draws: 4 x 4 cells, frames 0 to 15. Changing
    // one side alone would show parts of neighbouring frames.
    e.flipbookColumns = 4;
    e.flipbookRows = 4;
    e.flipbookFirst = 0;
    e.flipbookLast = 15;
    e.flipbookSpeed = 500.0f; // half a frame per frame unit
    e.lightOn = 1;
    e.lightColor = Argb(255, 255, 170, 80);
    e.lightRadius = uint32_t(300 * scale);
    e.lightRadiusJitter = uint32_t(60 * scale);
    e.oneShot = 1;
    e.alwaysVisible = 1;
    return e;
}

// Dust thrown off a hit surface, tinted by the material.
SmokeEmitter Dust(uint32_t grey, uint32_t count)
{
    // Starts from a smoke puff and overrides what differs, so the call has to come first. Texture,
    // fading colours, growth and life stay those of Smoke; the negative acceleration makes the
    // dust settle where smoke keeps rising.
    SmokeEmitter e = Smoke(4.0f, 180, grey, 25);
    e.spawnInterval = 50;
    e.burstCount = count;
    e.velocity = gfx::Vector3(0, 0.6f, 0);
    e.velocityJitter = gfx::Vector3(1.5f, 1.0f, 1.5f);
    e.acceleration = gfx::Vector3(0, -0.05f, 0);
    e.maxParticles = count * 3;
    e.windAffected = 0;
    return e;
}

bool WriteEmitter(const std::string& root, const std::string& name, const SmokeEmitter& e)
{
    const std::filesystem::path path = std::filesystem::path(root) / name;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "emtgen: cannot write %s\n", path.string().c_str());
        return false;
    }
    // The length counts the record alone and not its own four bytes, so the file is four bytes
    // longer than the number says.
    const int32_t n = int32_t(kSmokeEmitterSize);
    uint8_t bytes[kSmokeEmitterSize];
    // Works on a copy, since a field is cleared before writing and e is const. The copy takes
    // exactly kSmokeEmitterSize bytes, so the struct's layout in memory is the file format: moving
    // a field changes the files.
    std::memcpy(bytes, &e, sizeof bytes);
    // The pointer field of the 32-bit layout is written as zero.
    std::memset(bytes + offsetof(SmokeEmitter, particles), 0, 4);
    const bool ok = std::fwrite(&n, 4, 1, f) == 1 && std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
    // fclose stands first so that the file is closed even after a failed write. Its own result
    // counts too, because buffered bytes may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// Soft round sprite: white colour, alpha from the radial falloff times the noise.
Canvas Puff(uint32_t size, float softness, uint32_t seed, float noiseAmount)
{
    const texgen::TileFbm noise(4, 4, seed);
    return texgen::Draw(size, size, [&](float u, float v) {
        // d is 0 in the centre, 1 at the middle of each edge and about 1.41 in the corners, where
        // the falloff is clamped to 0; this keeps the sprite round.
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
        // A larger exponent gives a fuller disc with a steeper rim. At d = 0.5 the falloff is
        // about 0.34 for the spark's 0.6, 0.65 for the smoke's 1.5 and 0.875 for the blood's 3.
        const float falloff = texgen::Clamp01(1.0f - std::pow(d, softness));
        const float n = texgen::Mix(1.0f, noise.At(u, v) * 1.6f, noiseAmount);
        return Color4 { 1, 1, 1, texgen::Clamp01(falloff * n) };
    });
}

// A 4 x 4 grid of fireball frames: bright and dense first, then breaking up into dark smoke.
Canvas BoomSheet(uint32_t cell)
{
    const texgen::TileFbm noise(4, 4, 77);
    return texgen::Draw(cell * 4, cell * 4, [&](float u, float v) {
        // At u or v = 1 the product is 4, which would name a fifth column or row; min keeps it in
        // the last one.
        const int column = std::min(3, int(u * 4)), row = std::min(3, int(v * 4));
        // Frames run row by row, and t is the age of the fireball from 0 in the first to 1 in the
        // last: row 1, column 1 is frame 5, with t = 1/3.
        const float t = float(row * 4 + column) / 15.0f;
        const float cu = u * 4 - float(column), cv = v * 4 - float(row);
        const float d = std::hypot(cu - 0.5f, cv - 0.5f) * 2.0f;
        // Adding t shifts the sample with each frame, so the pattern changes over the explosion
        // instead of standing still.
        const float n = noise.At(cu * 0.5f + t, cv * 0.5f);
        // The age term eats the ball from the rim inwards. With n = 0 the first frame reaches d =
        // 1, while in the last (1 - d) * 1.2 must exceed 0.6, which leaves only d below 0.5.
        const float body = texgen::Clamp01((1.0f - d) * (1.2f + n) - t * 0.6f);
        const Color4 hot = texgen::FireRamp(texgen::Clamp01(body * (1.2f - t)));
        const Color4 smoke { 0.3f, 0.28f, 0.26f, 1 };
        Color4 c = texgen::Mix(hot, smoke, t);
        // Set after the mix, which would otherwise leave its own alpha in the colour.
        c.a = body;
        return c;
    });
}

bool MakeTextures(const std::string& root)
{
    using gfx::ImageFileFormat;
    using gfx::ImageFormat;
    // The results are joined with &=, which does not short-circuit: after a failure the remaining
    // textures are still written, and the failure still reaches the exit code.
    bool ok = true;
    ok &= texgen::SaveCanvas(
        root, "textures/particles/smoke.dds", Puff(64, 1.5f, 11, 0.8f), ImageFormat::DXT5, 0, ImageFileFormat::Dds);
    const Canvas flame = texgen::Draw(64, 64, [](float u, float v) {
        // An ellipse centred a little off the middle, at v = 0.6: d reaches 1 at 0.5 to either
        // side, and about 0.71 along v.
        const float d = std::hypot((u - 0.5f) * 2.0f, (v - 0.6f) * 1.4f);
        const float a = texgen::Clamp01(1.0f - d);
        // Uses only the upper half of the ramp, from 0.5 at the rim to 1 in the centre. The
        // outline comes from the squared alpha, which is 0.25 where a is 0.5.
        Color4 c = texgen::FireRamp(0.5f + 0.5f * a);
        c.a = a * a;
        return c;
    });
    ok &= texgen::SaveCanvas(root, "textures/particles/fire.dds", flame, ImageFormat::DXT5, 0, ImageFileFormat::Dds);
    ok &= texgen::SaveCanvas(
        root, "textures/particles/spark.dds", Puff(32, 0.6f, 5, 0.0f), ImageFormat::DXT5, 0, ImageFileFormat::Dds);
    ok &= texgen::SaveCanvas(
        root, "textures/particles/blood.dds", Puff(32, 3.0f, 23, 0.6f), ImageFormat::DXT5, 0, ImageFileFormat::Dds);
    ok &= texgen::SaveCanvas(
        root, "textures/particles/boom.dds", BoomSheet(64), ImageFormat::DXT5, 1, ImageFileFormat::Dds);
    // The muzzle flash's fins and star are added to the picture: the flame's shape is in its colour, black (adding
    // nothing) around it.
    const Canvas flash = texgen::Draw(64, 64, [](float u, float v) {
        const float d = std::hypot(u - 0.5f, v - 0.5f) * 2.0f;
        const float a = texgen::Clamp01(1.0f - d);
        Color4 c = texgen::FireRamp(0.5f + 0.5f * a);
        // Unlike the fire sprite, the colour itself is scaled down. At a = 0.5 a quarter of it is
        // left, and from d = 1 outwards it is black.
        const float shape = a * a;
        c.r *= shape;
        c.g *= shape;
        c.b *= shape;
        c.a = shape;
        return c;
    });
    ok &= texgen::SaveCanvas(
        root, "textures/particles/muzzle_flash.dds", flash, ImageFormat::DXT5, 0, ImageFileFormat::Dds);
    return ok;
}

} // namespace

// Returns 2 for a wrong call, 1 if any file failed and 0 otherwise. The emitter list is completed
// in memory first, presets, then tints, then the explosions, and written in one pass at the end.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: emtgen <data folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    bool ok = MakeTextures(root);

    struct Named {
        std::string name;
        SmokeEmitter emitter;
    };
    // The loops below pick entries by these names, so a renamed file silently loses its tint
    // unless the strings there change as well.
    std::vector<Named> emitters = {
        { "emitters/smoke.emt", Smoke(10.0f, 150, 110, 90) },
        { "emitters/fire.emt", Fire(12.0f) },
        { "emitters/sparks.emt", Sparks(12, 1.5f) },
        { "emitters/drop_smoke.emt", Dust(120, 10) },
        { "emitters/burn.emt", Fire(6.0f) },
        { "emitters/man_fire.emt", Fire(8.0f) },
        { "emitters/man_fire_smoke.emt", Smoke(8.0f, 120, 60, 60) },
        { "emitters/molotov.emt", Fire(14.0f) },
        { "emitters/molotov_smoke.emt", Smoke(12.0f, 140, 50, 90) },
        { "emitters/granata.emt", Sparks(6, 0.5f) },
        { "emitters/granata_smok.emt", Smoke(3.0f, 120, 150, 30) },
        { "emitters/bow_smok.emt", Smoke(2.0f, 100, 170, 20) },
        { "emitters/roket_smok.emt", Smoke(4.0f, 160, 170, 40) },
        { "emitters/plazma_smok.emt", Smoke(3.0f, 120, 140, 20) },
        { "emitters/water_buble.emt", Dust(220, 8) },
        { "emitters/weapon/targ/global/t_musor.emt", Dust(140, 6) },
        { "emitters/total/electro.emt", Sparks(10, 2.0f) },
        { "emitters/total/electro_smok.emt", Smoke(3.0f, 100, 180, 20) },
        { "emitters/blood/Pulse_blood.emt", Blood(3, 1.5f) },
        { "emitters/blood/blood_shoot_01.emt", Blood(8, 2.0f) },
        { "emitters/blood/blood_shoot_02.emt", Blood(12, 2.5f) },
        { "emitters/blood/blood_shoot_03.emt", Blood(16, 3.0f) },
        { "emitters/hits/dust.emt", Dust(170, 6) },
        { "emitters/hits/stone.emt", Dust(130, 6) },
        { "emitters/hits/stone_dust.emt", Dust(160, 4) },
        { "emitters/hits/metal.emt", Sparks(8, 1.0f) },
        { "emitters/hits/wood.emt", Dust(110, 5) },
        { "emitters/hits/brick.emt", Dust(120, 6) },
        { "emitters/explosion/stone.emt", Dust(130, 20) },
        { "emitters/explosion/metal.emt", Sparks(24, 2.0f) },
        { "emitters/explosion/dust.emt", Dust(150, 20) },
        { "emitters/explosion/wood.emt", Dust(110, 16) },
        { "emitters/explosion/water.emt", Dust(220, 24) },
        { "emitters/hits/glass.emt", Sparks(10, 0.8f) },
        { "emitters/hits/water.emt", Dust(220, 10) },
        { "emitters/hits/water_drops.emt", Blood(10, 1.5f) },
        { "emitters/weapon/muzzle_sparks.emt", Sparks(5, 1.2f) },
        { "emitters/weapon/muzzle_smoke.emt", Smoke(2.0f, 90, 150, 25) },
    };
    // Glass shards glint white, water throws bluish spray; the muzzle's sparks die at once.
    for (Named& n : emitters) {
        if (n.name == "emitters/hits/glass.emt")
            n.emitter.startColor = Argb(255, 230, 240, 255);
        // Matches hits/water.emt and hits/water_drops.emt, but not explosion/water.emt, which
        // keeps the grey of Dust. The drops start from the Blood preset, so both colours have to
        // be replaced to lose the red.
        if (n.name.find("hits/water") != std::string::npos) {
            n.emitter.startColor = Argb(200, 170, 200, 230);
            n.emitter.endColor = Argb(0, 120, 150, 190);
            n.emitter.velocity = gfx::Vector3(0, 2.0f, 0);
        }
        // Shortens the 20 ticks and jitter of 10 that Sparks sets.
        if (n.name == "emitters/weapon/muzzle_sparks.emt") {
            n.emitter.lifeTicks = 6;
            n.emitter.lifeTicksJitter = 3.0f;
        }
    }
    // The blue-white electric tint of the charged effects.
    for (Named& n : emitters)
        if (n.name.find("electro") != std::string::npos)
            n.emitter.startColor = Argb(255, 170, 200, 255);
    // The names carry a fixed leading 0, which gives two digits only while v stays below 10.
    for (uint32_t v = 1; v <= 4; ++v) {
        const std::string k = "0" + std::to_string(v);
        emitters.push_back({ "emitters/boom/boom_" + k + ".emt", Boom(2.0f, v) });
        emitters.push_back({ "emitters/boom/bow_boom_" + k + ".emt", Boom(1.0f, v) });
        // Only the particles' start colour turns blue; the light keeps the warm colour from Boom.
        // At scale 1.5 the bursts are 10 to 13 particles.
        SmokeEmitter plasma = Boom(1.5f, v);
        plasma.startColor = Argb(255, 150, 200, 255);
        emitters.push_back({ "emitters/boom/boom_plazma_" + k + ".emt", plasma });
        // The small, middle and big sets have three variants, the others four. The middle ones
        // hold the same record as boom_ of the same number, and the small ones the same as
        // bow_boom_.
        if (v <= 3) {
            emitters.push_back({ "emitters/boom/boom_small_" + k + ".emt", Boom(1.0f, v) });
            emitters.push_back({ "emitters/boom/boom_middle_" + k + ".emt", Boom(2.0f, v) });
            emitters.push_back({ "emitters/boom/boom_big_" + k + ".emt", Boom(3.0f, v) });
        }
    }
    // Each emitter is attempted even after a failure, so one bad path does not hold back the rest.
    for (const Named& n : emitters)
        ok &= WriteEmitter(root, n.name, n.emitter);
    return ok ? 0 : 1;
}
