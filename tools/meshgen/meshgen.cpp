// Writes the sample meshes below the data folder given as the only argument.
#include "msh_writer.h"
#include "weapon_meshes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

bool Save(const std::filesystem::path& path, const meshgen::MeshFile& mesh)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::vector<uint8_t> bytes = meshgen::Write(mesh);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "meshgen: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: meshgen <data folder>\n");
        return 2;
    }
    const std::filesystem::path data = argv[1];
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } files[] = {
        { "meshes/samples/box.msh", meshgen::SampleBox() },
        { "meshes/samples/figure.msh", meshgen::SampleFigure() },
        { "meshes/samples/rig.msh", meshgen::SampleRig() },
        // The sample level's breakable crate and its pieces (its settings file is models/dynamic_box.xml) and
        // its static model (lit by the level build, placed by the map).
        { "models/dynamic_box.msh", meshgen::SampleCrate(25.0f) },
        { "models/dynamic_box_piece.msh", meshgen::SampleCrate(12.5f) },
        { "models/static_barrel.msh", meshgen::SampleBarrel(30.0f, 90.0f, 12) },
        // The first grass type, which the sample level's patch grows (txt/grass.txt).
        { "models/grass/grass_00.msh", meshgen::GrassTuftMesh(40.0f, 24.0f) },
        // The sample level's terminal (an interactive object; its description is models/sample_terminal.xml).
        { "models/sample_terminal.msh", meshgen::SampleTerminal() },
        // The sample level's door that opens for the AI.
        { "models/doors/sample_door.msh", meshgen::SampleDoor() },
        // The sample level's turret: its mount (a Nak model; models/sample_turret.xml describes the gun) and gun.
        { "models/sample_turret.msh", meshgen::SampleTurretMount() },
        { "models/sample_turret_gun.msh", meshgen::SampleTurretGun() },
        // The second sample level's truck: its body and its wheel (scripts/vehicles/sample_truck_info.txt).
        { "models/vehicles/sample_truck.msh", meshgen::SampleTruckBody() },
        { "models/vehicles/sample_truck_wheel.msh", meshgen::SampleTruckWheel() },
        // The sample level's patrol path markers (one mesh per path: the path's name is its marker's file name).
        { "models/navigation/sample_route.msh", meshgen::SampleNavigationMarker() },
        // The sample level's cover points (their marker's path is the name the persons' hide entries use).
        { "models/cover.msh", meshgen::SampleCoverMarker() },
        // The weapons' models and muzzle flashes, and the chips that shots knock off the level's surfaces.
        { "models/weapons/pistol.msh", meshgen::PistolMesh() },
        { "models/weapons/rifle.msh", meshgen::RifleMesh() },
        { "models/weapons/knife.msh", meshgen::KnifeMesh() },
        { "models/weapons/pistol_flash.msh", meshgen::MuzzleFlashMesh(12.0f, 4.0f) },
        { "models/weapons/rifle_flash.msh", meshgen::MuzzleFlashMesh(20.0f, 6.0f) },
        { "models/weapons/launcher.msh", meshgen::LauncherMesh() },
        { "models/weapons/launcher_flash.msh", meshgen::MuzzleFlashMesh(30.0f, 12.0f) },
        { "models/weapons/dartgun.msh", meshgen::DartGunMesh() },
        { "models/weapons/grenade.msh", meshgen::GrenadeMesh() },
        { "models/weapons/molotov.msh", meshgen::MolotovMesh() },
        { "models/weapons/medkit.msh", meshgen::MedkitMesh() },
        // The hand-held computer in the hero's hand; its screen shows the PDA's pages.
        { "models/predmet/mherotool/cpc/cpc.msh", meshgen::PdaMesh() },
        // The mine's model, as the belt's placement preview and the laid mine load it.
        { "models/predmet/0000_weapon/antipers_mine/antipers_mine.msh", meshgen::MineMesh() },
        // What the launchers and the dart guns fire.
        { "models/predmet/0100_clip/rocket.msh", meshgen::RocketMesh() },
        { "models/predmet/0100_clip/igla.msh", meshgen::DartMesh() },
        { "models/debris/chip_stone.msh", meshgen::DebrisChipMesh(3.0f, "textures/eff/gray.bmp", 1) },
        { "models/debris/chip_metal.msh", meshgen::DebrisChipMesh(1.5f, "textures/eff/gray.bmp", 2) },
        { "models/debris/chip_wood.msh", meshgen::DebrisChipMesh(2.5f, "textures/samples/checker.bmp", 3) },
        // The shards a fire bottle scatters as it bursts.
        { "models/debris/chip_glass.msh", meshgen::DebrisChipMesh(2.0f, "textures/eff/gray.bmp", 5) },
        // The spent cases the guns eject: 7.62 x 39, 9 x 19 and 19.5 x 76 (radius and length in cm).
        { "models/predmet/0100_clip/0133_gilza_762.msh", meshgen::ShellCasingMesh(0.56f, 3.9f) },
        { "models/predmet/0100_clip/0102_gilza_9mm.msh", meshgen::ShellCasingMesh(0.5f, 1.9f) },
        { "models/predmet/0100_clip/0122_gilza_195x76.msh", meshgen::ShellCasingMesh(1.1f, 7.6f) },
        // The beam of a laser shot.
        { "models/effect/laser.msh", meshgen::LaserBeamMesh() },
    };
    for (const auto& f : files)
        if (!Save(data / f.name, f.mesh))
            return 1;
    return 0;
}
