// Writes the sample sounds of data/ (menu sounds, hero steps, the lantern switch, impacts, the music loops of the
// menu, the sample level, its loading screen and the credits, a level ambience loop with its variants, the
// bullets' flight and hit sounds, the weapons' shot, throw and reload sounds, the rockets' and darts' flight
// loops, the explosions, the mine's leap, the item pick-up and use, the spent cases' clinks and the soldier's and the
// robot's voices and the sample truck's engine) from code: PCM WAV in 8 and 16 bits, Ogg Vorbis through the encoder.
// Usage: soundgen <data folder>
#include "platform/audio/encode.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 22050;

// Deterministic noise (the same files on every build).
struct Noise {
    uint32_t state = 12345;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24) * 2.0 - 1.0;
    }
};

int16_t Clamp(double v)
{
    return int16_t(std::lround(std::max(-1.0, std::min(1.0, v)) * 32000.0));
}

// A tone gliding from f0 to f1 with an attack/decay envelope.
std::vector<int16_t> Tone(double seconds, double f0, double f1, double decay, double level = 0.7)
{
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(size_t(n), 0);
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double f = f0 + (f1 - f0) * t / seconds;
        phase += 2.0 * kPi * f / kRate;
        const double env = std::min(1.0, t * 200.0) * std::exp(-t * decay);
        out[size_t(i)] = Clamp(level * env * std::sin(phase));
    }
    return out;
}

// A filtered noise burst (steps, impacts); brightness 0..1.
std::vector<int16_t> Burst(double seconds, double brightness, double decay, uint32_t seed, double level = 0.8)
{
    Noise noise;
    noise.state = seed;
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(size_t(n), 0);
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        low += (noise.Next() - low) * (0.05 + 0.9 * brightness);
        const double env = std::min(1.0, t * 500.0) * std::exp(-t * decay);
        out[size_t(i)] = Clamp(level * env * low);
    }
    return out;
}

// Stereo music loop: a slow chord progression whose end meets its start, its chords scaled by pitch.
std::vector<int16_t> MusicLoop(double seconds, double pitch = 1.0)
{
    const double chords[4][3]
        = { { 220.0, 261.6, 329.6 }, { 196.0, 246.9, 293.7 }, { 174.6, 220.0, 261.6 }, { 196.0, 246.9, 293.7 } };
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const int chord = int(t / (seconds / 4.0)) % 4;
        const double local = std::fmod(t, seconds / 4.0);
        const double env = 0.5 + 0.5 * std::sin(kPi * local / (seconds / 4.0));
        double l = 0.0, r = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double v = std::sin(2.0 * kPi * chords[chord][k] * pitch * t) / 3.0;
            l += v * (k == 0 ? 1.0 : 0.6);
            r += v * (k == 2 ? 1.0 : 0.6);
        }
        out[size_t(i) * 2] = Clamp(0.4 * env * l);
        out[size_t(i) * 2 + 1] = Clamp(0.4 * env * r);
    }
    return out;
}

// Battle loop: a pulsing bass line over a fixed beat.
std::vector<int16_t> AlarmLoop(double seconds, double bass, double beatsPerSecond)
{
    Noise noise;
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        const double beat = std::fmod(t * beatsPerSecond, 1.0);
        const double kick = std::exp(-beat * 30.0) * std::sin(2.0 * kPi * 60.0 * beat);
        const double line = 0.5 * std::sin(2.0 * kPi * bass * t) * (0.5 + 0.5 * std::exp(-beat * 6.0));
        out[size_t(i)] = Clamp(0.5 * (kick + line) + 0.03 * noise.Next());
    }
    return out;
}

// Mono wind-like ambience loop: slowly modulated noise.
std::vector<int16_t> AmbienceLoop(double seconds)
{
    Noise noise;
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(static_cast<size_t>(n), 0);
    double low = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        low += (noise.Next() - low) * 0.03;
        const double swell = 0.6 + 0.4 * std::sin(2.0 * kPi * t / seconds);
        out[size_t(i)] = Clamp(1.5 * swell * low);
    }
    return out;
}

bool Write(const std::filesystem::path& root, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path path = root / name;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f || bytes.empty()) {
        std::fprintf(stderr, "soundgen: cannot write %s\n", path.string().c_str());
        if (f)
            std::fclose(f);
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Two sounds played together, clamped; as long as the shorter one.
std::vector<int16_t> Mix(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    std::vector<int16_t> out(std::min(a.size(), b.size()));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(std::max(-32000, std::min(32000, int(a[i]) + int(b[i]))));
    return out;
}

// A bullet passing by: a noisy whine whose pitch drops as it goes (the flight loop's variants).
std::vector<int16_t> Whizz(double seconds, double f0, double f1, uint32_t seed)
{
    return Mix(Tone(seconds, f0, f1, 3.0, 0.45), Burst(seconds, 0.9, 3.0, seed, 0.25));
}

// A shot: a sharp crack of bright noise over a low thump.
std::vector<int16_t> Shot(double seconds, double brightness, double thump, uint32_t seed)
{
    return Mix(Burst(seconds, brightness, 25.0, seed, 0.9), Tone(seconds, thump, thump * 0.5, 18.0, 0.6));
}

// The bullets' sounds and the weapons' banks:
//   sounds/predmet/zar_9mm/bfly/bfly_00.wav .. bfly_07.wav   flight variants
//   sounds/predmet/<kind>/steps/<material>/hit_00.wav .. hit_03.wav   impacts per hit kind and game material
//   sounds/persons/weapon/<bank>/fire_NN.wav, reld1_00.wav, reld2_00.wav, dost1_00.wav   shots and reloads
// The material folders are the names of the game materials of txt/materialnum.txt.
template <typename Write> void WeaponSounds(const Write& wav16)
{
    char name[128];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "sounds/predmet/zar_9mm/bfly/bfly_%2.2d.wav", i);
        wav16(name, Whizz(0.35 + 0.03 * i, 2200.0 + 150.0 * i, 900.0 + 60.0 * i, uint32_t(300 + i)));
    }
    // Per material: how bright its impacts sound, how fast they die away and whether they ring.
    const struct {
        const char* name;
        double brightness, decay, ring;
    } materials[] = {
        { "UNKNOWN", 0.5, 30, 0 },
        { "stone", 0.6, 28, 0 },
        { "metal", 0.8, 12, 1900 },
        { "wood", 0.35, 30, 0 },
        { "brick", 0.55, 30, 0 },
        { "glass", 0.95, 15, 3200 },
        { "water", 0.3, 12, 0 },
        { "flesh", 0.1, 40, 0 },
    };
    // Hit kinds: bullets, then blades, bare hands, pipes and bats, each a little duller and longer.
    const char* kinds[] = { "zar_9mm", "zar_rip", "zar_hand", "zar_truba", "zar_bita" };
    uint32_t seed = 400;
    for (size_t k = 0; k < std::size(kinds); ++k)
        for (const auto& m : materials)
            for (int v = 0; v < 4; ++v) {
                std::snprintf(name, sizeof name, "sounds/predmet/%s/steps/%s/hit_%2.2d.wav", kinds[k], m.name, v);
                const double dull = 1.0 - 0.12 * double(k);
                const double length = 0.12 + 0.02 * v;
                const std::vector<int16_t> hit = Burst(length, m.brightness * dull, m.decay, ++seed);
                wav16(name, m.ring > 0 ? Mix(hit, Tone(length, m.ring + 90.0 * v, m.ring, m.decay, 0.4)) : hit);
            }
    // The weapons' banks (the sound numbers of txt/tools.txt): the knife's swishes, the guns' shots, magazine
    // out and in, and the slide or bolt.
    for (int v = 0; v < 2; ++v) {
        std::snprintf(name, sizeof name, "sounds/persons/weapon/0005/fire_%2.2d.wav", v);
        wav16(name, Burst(0.2, 0.7 - 0.1 * v, 14, uint32_t(500 + v), 0.5));
    }
    const struct {
        int bank;
        double brightness, thump;
    } guns[] = { { 12, 0.8, 140 }, { 25, 0.95, 90 }, { 35, 0.5, 60 } }; // the pistol, the rifle, the launcher
    for (const auto& g : guns) {
        for (int v = 0; v < 3; ++v) {
            std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/fire_%2.2d.wav", g.bank, v);
            wav16(name, Shot(0.3, g.brightness - 0.05 * v, g.thump + 10.0 * v, uint32_t(600 + g.bank * 4 + v)));
        }
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/reld1_00.wav", g.bank);
        wav16(name, Tone(0.1, 900, 600, 40));
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/reld2_00.wav", g.bank);
        wav16(name, Tone(0.1, 700, 1000, 40));
        std::snprintf(name, sizeof name, "sounds/persons/weapon/%4.4d/dost1_00.wav", g.bank);
        wav16(name, Burst(0.15, 0.7, 30, uint32_t(700 + g.bank)));
    }
}

// An explosion: a long roar of dark noise over a falling rumble.
std::vector<int16_t> Boom(double seconds, double brightness, double rumble, uint32_t seed)
{
    return Mix(Burst(seconds, brightness, 3.5, seed, 0.9), Tone(seconds, rumble, rumble * 0.4, 2.5, 0.8));
}

// What the launchers, thrown weapons and the belt's items sound like:
//   sounds/predmet/zar_rocket/bfly/bfly_00.wav .. 07   a rocket's flight loop (its variants)
//   sounds/predmet/zar_granata/bfly/bfly_00.wav .. 07   a dart's flight loop
//   sounds/predmet/explosion/explosion_01.wav, explosion_02.wav, explosion_plazma.wav, watersplash.wav
//   sounds/predmet/mine/mina_jump.wav   a bouncing mine leaping up
//   sounds/pickup_tool.wav, sounds/use_tool.wav   the item belt's pick-up and use
//   sounds/persons/weapon/0041/fire_NN.wav, 0060/fire_NN.wav   the throws of the fire bottle and the grenade
//   sounds/persons/weapon/0045/fire_NN.wav, reld1_00.wav, reld2_00.wav, dost1_00.wav   the dart gun's bank
template <typename Write> void BlastSounds(const Write& wav16)
{
    char name[128];
    for (int i = 0; i < 8; ++i) {
        std::snprintf(name, sizeof name, "sounds/predmet/zar_rocket/bfly/bfly_%2.2d.wav", i);
        wav16(name,
            Mix(Burst(1.0, 0.45 + 0.02 * i, 0.2, uint32_t(800 + i), 0.6), Tone(1.0, 90.0 + 6.0 * i, 90.0, 0.2, 0.3)));
        std::snprintf(name, sizeof name, "sounds/predmet/zar_granata/bfly/bfly_%2.2d.wav", i);
        wav16(name, Whizz(0.5 + 0.03 * i, 1400.0 + 100.0 * i, 700.0 + 40.0 * i, uint32_t(820 + i)));
    }
    wav16("sounds/predmet/explosion/explosion_01.wav", Boom(1.6, 0.5, 70.0, 840));
    wav16("sounds/predmet/explosion/explosion_02.wav", Boom(2.0, 0.4, 55.0, 841));
    wav16(
        "sounds/predmet/explosion/explosion_plazma.wav", Mix(Boom(1.2, 0.7, 90.0, 842), Tone(1.2, 1200, 300, 4, 0.4)));
    wav16("sounds/predmet/explosion/watersplash.wav", Burst(0.9, 0.3, 5.0, 843, 0.8));
    wav16("sounds/predmet/mine/mina_jump.wav", Mix(Tone(0.25, 300, 900, 12, 0.5), Burst(0.25, 0.6, 20, 844, 0.6)));
    wav16("sounds/pickup_tool.wav", Tone(0.12, 600, 900, 25, 0.6));
    wav16("sounds/use_tool.wav", Tone(0.2, 900, 600, 15, 0.6));
    // The dart gun: a short puff of gas, the clip out and in and the bolt.
    for (int v = 0; v < 2; ++v) {
        std::snprintf(name, sizeof name, "sounds/persons/weapon/0045/fire_%2.2d.wav", v);
        wav16(name, Mix(Burst(0.15, 0.9 - 0.1 * v, 30, uint32_t(870 + v), 0.5), Tone(0.15, 500, 300, 30, 0.2)));
    }
    wav16("sounds/persons/weapon/0045/reld1_00.wav", Tone(0.08, 1100, 800, 40));
    wav16("sounds/persons/weapon/0045/reld2_00.wav", Tone(0.08, 800, 1200, 40));
    wav16("sounds/persons/weapon/0045/dost1_00.wav", Burst(0.1, 0.8, 35, 875));
    // The throws: a swish of the arm (the fire bottle's a little heavier).
    for (int v = 0; v < 2; ++v) {
        std::snprintf(name, sizeof name, "sounds/persons/weapon/0060/fire_%2.2d.wav", v);
        wav16(name, Burst(0.3, 0.5 - 0.1 * v, 10, uint32_t(880 + v), 0.5));
        std::snprintf(name, sizeof name, "sounds/persons/weapon/0041/fire_%2.2d.wav", v);
        wav16(name, Burst(0.35, 0.35 - 0.1 * v, 9, uint32_t(890 + v), 0.5));
    }
}

// Spent cases landing: short metallic clinks, two inharmonic partials over a tick of bright noise. The small
// 9 mm cases ring high and die at once, the big 19.5 x 76 ones lower and longer.
//   sounds/predmet/gilza_hit/9mm/sound_00.wav .. sound_03.wav
//   sounds/predmet/gilza_hit/195x76/sound_00.wav .. sound_03.wav
template <typename Write> void CasingClinks(const Write& wav16)
{
    const struct {
        const char* folder;
        double pitch, decay, seconds;
    } sets[] = { { "9mm", 3200.0, 45.0, 0.12 }, { "195x76", 1900.0, 25.0, 0.2 } };
    char name[128];
    uint32_t seed = 900;
    for (const auto& set : sets)
        for (int v = 0; v < 4; ++v) {
            std::snprintf(name, sizeof name, "sounds/predmet/gilza_hit/%s/sound_%2.2d.wav", set.folder, v);
            const double f = set.pitch * (1.0 + 0.07 * v);
            wav16(name,
                Mix(Mix(Tone(set.seconds, f, f * 0.98, set.decay, 0.45),
                        Tone(set.seconds, f * 2.4, f * 2.35, set.decay * 1.5, 0.25)),
                    Burst(set.seconds, 0.95, 150.0, ++seed, 0.4)));
        }
}

// A voice: syllables of a buzzing tone (a rough vocal source) whose pitch follows `pitches`, each `syllable`
// seconds long with a short gap; `rough` mixes in breath noise.
std::vector<int16_t> Voice(const std::vector<double>& pitches, double syllable, double rough, uint32_t seed)
{
    Noise noise;
    noise.state = seed;
    const int perSyllable = int(syllable * kRate), gap = int(0.04 * kRate);
    std::vector<int16_t> out;
    double phase = 0.0;
    for (size_t k = 0; k < pitches.size(); ++k) {
        const double f0 = pitches[k], f1 = k + 1 < pitches.size() ? pitches[k + 1] : pitches[k] * 0.85;
        for (int i = 0; i < perSyllable; ++i) {
            const double t = double(i) / perSyllable;
            phase += 2.0 * kPi * (f0 + (f1 - f0) * t) / kRate;
            // A few harmonics give the buzz; the envelope rises and falls within the syllable.
            const double buzz = std::sin(phase) + 0.5 * std::sin(2.0 * phase) + 0.3 * std::sin(3.0 * phase);
            const double env = std::sin(kPi * t);
            out.push_back(Clamp(0.35 * env * ((1.0 - rough) * buzz + rough * noise.Next())));
        }
        out.insert(out.end(), size_t(gap), int16_t(0));
    }
    return out;
}

// The sample soldier's speaker lines (his description's sound sets, persons/soldier.xml): one file per line,
// named by the line in lower case as the game speaks them, under sounds/persons/soldier/.
template <typename Write> void SoldierVoices(const Write& wav16)
{
    const struct {
        const char* file;
        std::vector<double> pitches;
        double syllable, rough;
    } lines[] = {
        { "alert1", { 180, 220 }, 0.15, 0.2 },
        { "alert2", { 200, 170, 210 }, 0.12, 0.2 },
        { "death1", { 260, 200, 120 }, 0.25, 0.5 },
        { "pain1", { 300, 220 }, 0.12, 0.6 },
        { "pain2", { 280, 320, 200 }, 0.1, 0.6 },
        { "enemyspoted1", { 170, 230, 240 }, 0.12, 0.15 },
        { "attackingenemy1", { 190, 190, 210, 180 }, 0.1, 0.2 },
        { "needbackup1", { 160, 200, 160 }, 0.14, 0.2 },
        { "losttarget1", { 180, 150 }, 0.18, 0.2 },
        { "searchtarget1", { 150, 170, 150 }, 0.15, 0.15 },
        { "foundtarget1", { 170, 240 }, 0.14, 0.15 },
        { "foundcorpse1", { 220, 160, 140 }, 0.16, 0.3 },
        { "nothingfound1", { 160, 140, 130 }, 0.16, 0.15 },
        { "wondering1", { 140, 190 }, 0.2, 0.15 },
        { "fear1", { 320, 340, 300 }, 0.1, 0.4 },
        { "dangerous1", { 200, 250 }, 0.12, 0.2 },
        { "undangerous1", { 150, 160 }, 0.15, 0.15 },
        { "motionsound1", { 130, 120 }, 0.2, 0.3 },
        { "idle1", { 120, 125 }, 0.25, 0.35 },
    };
    uint32_t seed = 950;
    for (const auto& line : lines)
        wav16(std::string("sounds/persons/soldier/") + line.file + ".wav",
            Voice(line.pitches, line.syllable, line.rough, ++seed));
}

// The voices of the dialog lines of txt/dialogs.txt, spoken by the sample soldier: sounds/persons/dialogs/NNNN.wav,
// NNNN the line's number.
template <typename Write> void DialogVoices(const Write& wav16)
{
    const std::vector<double> lines[] = {
        { 200, 240, 180, 220, 170 }, // 1 "Who goes there? Show yourself!"
        { 150, 140, 160, 130, 120, 125 }, // 2 "Nothing. Must have been the wind."
        { 260, 220, 240, 230, 250 }, // 3 "Halt! Put your weapon down, now!"
        { 160, 170, 150, 155, 140, 150, 135 }, // 4 "Room B is clear. Going back to the doorway."
    };
    uint32_t seed = 1200;
    for (size_t n = 0; n < std::size(lines); ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "sounds/persons/dialogs/%4.4d.wav", int(n + 1));
        wav16(name, Voice(lines[n], 0.14, 0.2, ++seed));
    }
}

// The sample robot's lines (persons/robot.xml): flat, square-edged beeps, one file per line.
template <typename Write> void RobotVoices(const Write& wav16)
{
    const struct {
        const char* file;
        double f0, f1, seconds;
    } lines[] = {
        { "foundtarget1", 880, 1320, 0.3 },
        { "pain1", 660, 330, 0.2 },
        { "death1", 440, 110, 0.8 },
        { "dangerous1", 990, 990, 0.25 },
        { "undangerous1", 550, 600, 0.25 },
    };
    uint32_t seed = 980;
    for (const auto& line : lines)
        wav16(std::string("sounds/persons/robot/") + line.file + ".wav",
            Mix(Tone(line.seconds, line.f0, line.f1, 2.0, 0.5), Burst(line.seconds, 0.95, 2.0, ++seed, 0.1)));
}

} // namespace

// An engine's hum: a base tone and its harmonics, each a whole number of cycles long so that the loop meets its
// start; a slow throb in the level.
std::vector<int16_t> EngineLoop(double seconds, double base, double level)
{
    const int n = int(seconds * kRate);
    std::vector<int16_t> out(size_t(n), 0);
    const double cycles = std::round(base * seconds);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / double(n);
        const double a = 2.0 * kPi * cycles * t;
        const double throb = 0.8 + 0.2 * std::sin(2.0 * kPi * 4.0 * t);
        out[size_t(i)]
            = Clamp(level * throb * (0.6 * std::sin(a) + 0.3 * std::sin(2.0 * a) + 0.15 * std::sin(3.0 * a)));
    }
    return out;
}

// The sample truck: the engine starting (a rising whine), stopping (a falling one), idling and cruising (loops),
// the first gear's pull and the knock of a locked door.
template <typename Write> void TruckSounds(const Write& wav16)
{
    wav16("sounds/vehicles/truck_start.wav", Tone(0.8, 40, 90, 2, 0.6));
    wav16("sounds/vehicles/truck_stop.wav", Tone(0.8, 90, 30, 3, 0.6));
    wav16("sounds/vehicles/truck_idle.wav", EngineLoop(1.0, 45.0, 0.5));
    wav16("sounds/vehicles/truck_g1.wav", Tone(1.0, 60, 140, 1, 0.6));
    wav16("sounds/vehicles/truck_cruise.wav", EngineLoop(1.0, 110.0, 0.5));
    wav16("sounds/vehicles/truck_locked.wav", Burst(0.12, 0.4, 30, 970));
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: soundgen <data folder>\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    bool ok = true;
    const auto wav16 = [&](const std::string& name, const std::vector<int16_t>& s) {
        ok = Write(root, name, audio::EncodeWav(s, 1, kRate, 16)) && ok;
    };
    const auto wav8 = [&](const std::string& name, const std::vector<int16_t>& s) {
        ok = Write(root, name, audio::EncodeWav(s, 1, kRate, 8)) && ok;
    };

    // Menu sounds: short clicks and blips, 16 bits; two in 8 bits.
    wav16("sounds/menu/cancel2.wav", Tone(0.15, 660, 330, 25));
    wav16("sounds/menu/Bott1.wav", Tone(0.08, 1200, 1100, 40));
    wav16("sounds/menu/Bott2.wav", Tone(0.08, 900, 950, 40));
    wav16("sounds/menu/galka_on.wav", Tone(0.1, 700, 1400, 30));
    wav16("sounds/menu/galka_off.wav", Tone(0.1, 1400, 700, 30));
    wav8("sounds/menu/line1.wav", Tone(0.06, 2000, 2000, 60));
    wav8("sounds/menu/line2.wav", Tone(0.06, 1600, 1600, 60));
    wav16("sounds/menu/click1.wav", Burst(0.03, 0.9, 120, 7));
    wav16("sounds/menu/08x_Base_Panel_off.wav", Tone(0.3, 400, 120, 10));
    wav16("sounds/menu/08x_Map_on.wav", Tone(0.25, 300, 900, 12));
    wav16("sounds/menu/08x_Map_off.wav", Tone(0.25, 900, 300, 12));
    wav16("sounds/menu/scream.wav", Tone(0.6, 900, 500, 4));

    // Hero steps on the default ("global") surface and the jump.
    for (int i = 1; i <= 4; ++i) {
        char name[96];
        std::snprintf(name, sizeof(name), "sounds/persons/hero/steps/global/step_%02d.wav", i);
        wav16(name, Burst(0.12, 0.25 + 0.05 * i, 35, uint32_t(100 + i), 1.6)); // dull noise: raised to be heard
    }
    wav16("sounds/persons/hero/steps/global/jump.wav", Burst(0.2, 0.2, 20, 99));

    // Impacts: metal (ringing), wood and concrete (noise), glass (bright), flesh (dull).
    wav16("sounds/OBJECTS/LANTERN/lantern_on.wav", Tone(0.08, 2400, 2600, 60));
    wav16("sounds/OBJECTS/LANTERN/lantern_off.wav", Tone(0.08, 2000, 1600, 60));
    wav16("sounds/impacts/metal_01.wav", Tone(0.4, 1800, 1700, 9));
    // The sample level's door: a low hum over the second and a half that it slides.
    wav16("sounds/objects/door_slide.wav", Tone(1.5, 150, 120, 0.5));
    wav16("sounds/impacts/wood_01.wav", Burst(0.15, 0.35, 30, 201));
    wav16("sounds/impacts/concrete_01.wav", Burst(0.18, 0.6, 28, 202));
    wav8("sounds/impacts/glass_01.wav", Burst(0.25, 0.95, 15, 203));
    wav8("sounds/impacts/flesh_01.wav", Burst(0.1, 0.1, 40, 204));
    // The hero's word on a decided bet: won (rising) and lost (falling).
    wav16("sounds/persons/hero/bet_win.wav", Tone(0.4, 500, 1000, 6));
    wav16("sounds/persons/hero/bet_lose.wav", Tone(0.5, 600, 250, 5));

    // Streams: the menu music loop (stereo) and the sample level's ambience loop (mono), Ogg Vorbis.
    ok = Write(root, "music/menu.ogg", audio::EncodeOggVorbis(MusicLoop(8.0), 2, kRate, 0.2f)) && ok;
    // The sample level's music, its loading screen's and the credits' (each the loop in another key).
    ok = Write(root, "music/level.ogg", audio::EncodeOggVorbis(MusicLoop(8.0, 0.75), 2, kRate, 0.1f)) && ok;
    ok = Write(root, "music/loading.ogg", audio::EncodeOggVorbis(MusicLoop(4.0, 1.5), 2, kRate, 0.1f)) && ok;
    ok = Write(root, "sounds/Tracks/final_titres.ogg", audio::EncodeOggVorbis(MusicLoop(8.0, 1.25), 2, kRate, 0.1f))
        && ok;
    ok = Write(root, "sounds/ambient/sample_loop.ogg", audio::EncodeOggVorbis(AmbienceLoop(6.0), 1, kRate, 0.1f)) && ok;
    ok = Write(root, "music/alarm_01.ogg", audio::EncodeOggVorbis(AlarmLoop(6.0, 55.0, 2.0), 1, kRate, 0.1f)) && ok;
    ok = Write(root, "music/alarm_02.ogg", audio::EncodeOggVorbis(AlarmLoop(6.0, 73.4, 2.5), 1, kRate, 0.1f)) && ok;
    // The loop's variants "drip01.wav" .. "drip04.wav" (the level names the first; the rest follow by number).
    for (int i = 1; i <= 4; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "sounds/ambient/drip%02d.wav", i);
        wav8(name, Tone(0.2, 1500.0 + 150.0 * i, 700.0 + 50.0 * i, 18, 0.5));
    }
    // The rain's loop (a steady hiss) and four thunder claps of different depth and length.
    wav16("sounds/AMBIENT/ambients/rain.wav", Burst(3.0, 0.55, 0.0, 950, 0.5));
    for (int i = 1; i <= 4; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "sounds/thunder/%02d.wav", i);
        wav16(name, Boom(2.0 + 0.4 * i, 0.3 + 0.05 * i, 30.0 + 8.0 * i, uint32_t(960 + i)));
    }
    WeaponSounds(wav16);
    BlastSounds(wav16);
    CasingClinks(wav16);
    SoldierVoices(wav16);
    DialogVoices(wav16);
    RobotVoices(wav16);
    TruckSounds(wav16);
    return ok ? 0 : 1;
}
