// Writes the sample meshes below the data folder given as the only argument.
#include "msh_writer.h"
#include "weapon_meshes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: meshgen <data folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "meshes" / "samples";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } files[] = {
        { "box.msh", meshgen::SampleBox() },
        { "figure.msh", meshgen::SampleFigure() },
        { "rig.msh", meshgen::SampleRig() },
    };
    for (const auto& f : files) {
        const std::vector<uint8_t> bytes = meshgen::Write(f.mesh);
        std::ofstream out(folder / f.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "meshgen: cannot write %s\n", (folder / f.name).c_str());
            return 1;
        }
    }
    // The sample level's breakable crate and its pieces (its settings file is models/dynamic_box.xml) and its
    // static model.
    const std::filesystem::path models = std::filesystem::path(argv[1]) / "models";
    std::filesystem::create_directories(models, ec);
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } bodies[] = {
        { "dynamic_box.msh", meshgen::SampleCrate(25.0f) },
        { "dynamic_box_piece.msh", meshgen::SampleCrate(12.5f) },
        // The sample map's static model (lit by the level build, placed by the map).
        { "static_barrel.msh", meshgen::SampleBarrel(30.0f, 90.0f, 12) },
    };
    for (const auto& f : bodies) {
        const std::vector<uint8_t> bytes = meshgen::Write(f.mesh);
        std::ofstream out(models / f.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "meshgen: cannot write %s\n", (models / f.name).c_str());
            return 1;
        }
    }
    // The weapons' models and muzzle flashes, and the chips that shots knock off the level's surfaces.
    const struct {
        const char* name;
        meshgen::MeshFile mesh;
    } weapons[] = {
        { "weapons/pistol.msh", meshgen::PistolMesh() },
        { "weapons/rifle.msh", meshgen::RifleMesh() },
        { "weapons/knife.msh", meshgen::KnifeMesh() },
        { "weapons/pistol_flash.msh", meshgen::MuzzleFlashMesh(12.0f, 4.0f) },
        { "weapons/rifle_flash.msh", meshgen::MuzzleFlashMesh(20.0f, 6.0f) },
        { "debris/chip_stone.msh", meshgen::DebrisChipMesh(3.0f, "textures/eff/gray.bmp", 1) },
        { "debris/chip_metal.msh", meshgen::DebrisChipMesh(1.5f, "textures/eff/gray.bmp", 2) },
        { "debris/chip_wood.msh", meshgen::DebrisChipMesh(2.5f, "textures/samples/checker.bmp", 3) },
    };
    for (const auto& f : weapons) {
        const std::filesystem::path path = models / f.name;
        std::filesystem::create_directories(path.parent_path(), ec);
        const std::vector<uint8_t> bytes = meshgen::Write(f.mesh);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "meshgen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    // The sample level's patrol path markers (one mesh per path: the path's name is its marker's file name).
    const std::filesystem::path navigation = models / "navigation";
    std::filesystem::create_directories(navigation, ec);
    const std::vector<uint8_t> marker = meshgen::Write(meshgen::SampleNavigationMarker());
    std::ofstream out(navigation / "sample_route.msh", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(marker.data()), std::streamsize(marker.size()));
    if (!out) {
        std::fprintf(stderr, "meshgen: cannot write %s\n", (navigation / "sample_route.msh").c_str());
        return 1;
    }
    return 0;
}
