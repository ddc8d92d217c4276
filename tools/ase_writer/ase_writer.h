// Writes scene exports in the ASE dialect that the level compiler reads: the sample scene, test
// fixtures and benchmark scenes. Positions are given in map coordinates (y up) and written in the
// exporter's axes; face and corner normals follow the winding.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ase {

struct Vec {
    float x = 0, y = 0, z = 0;
};

struct Map {
    std::string name; // without quotes
    std::string bitmap;
};

struct Material {
    std::string name;
    std::string bitmap; // empty: no diffuse map
    bool wire = false;
    bool twoSided = false;
    std::string filter; // "", "ADD", "SUB" or "NONE"
    int selfIllum = -1; // -1: no line
    int specularGlow = -1; // -1: no line
    bool shine = false;
    bool opacity = false;
    std::string reflect; // reflection bitmap, empty for none
    std::vector<Material> subs;
};

struct Light {
    std::string name;
    std::string type = "Omni"; // Omni, Directional, Target, Free
    std::string shadows = "Mapped";
    int use = 1;
    float color[3] = { 1, 1, 1 };
    float intensity = 1;
    float hotspot = 43, falloff = 45;
    bool attenuation = false;
    float attnStart = 0, attnEnd = 0;
    int specular = 1;
    Vec position; // map coordinates
    Vec target; // directional and target lights
    bool writeTarget = true;
};

struct Face {
    int a, b, c;
    int material = 0, sub = 0;
};

struct Object {
    std::string name;
    std::vector<Vec> vertices; // map coordinates
    std::vector<Face> faces;
    std::vector<std::array<float, 2>> tverts; // u, v (v as the exporter writes it: 1 - v of the map)
    std::vector<std::array<int, 3>> tfaces;
    Vec translation; // applied by the transform (map coordinates)
    bool meshless = false; // static or dynamic placement: only the transform
};

struct Scene {
    float ambient[3] = { 0.1f, 0.1f, 0.1f };
    std::vector<Material> materials;
    std::vector<Light> lights;
    std::vector<Object> objects;
};

// A quad (a, b, c, d in outline order) as two triangles (a, b, c) and (a, c, d) with texture
// coordinates of the unit square, wound so that its face normal points towards `facing`
// (the compiler's face normal of (p0, p1, p2) is (p1 - p2) x (p0 - p2)).
void AddQuad(Object& o, Vec a, Vec b, Vec c, Vec d, Vec facing, int material = 0, int sub = 0);
// An axis-aligned box of six quads facing outwards.
void AddBox(Object& o, Vec min, Vec max, int material = 0, int sub = 0);

std::string Write(const Scene& scene);
bool WriteFile(const Scene& scene, const std::string& path);

} // namespace ase
