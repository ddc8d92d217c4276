// The weapons' meshes: the models of the pistol, the automatic rifle, the knife, the rocket launcher, the dart gun, the
// hand grenade, the fire bottle, the mine and the med-kit, the muzzle flashes, what the launcher and the dart guns
// fire, the chips a shot knocks off a surface, the spent cases the guns eject and the laser shot's beam.
// Model space of a weapon: the hand holds it at the origin (the grip), +x runs along the barrel or the blade,
// +y is up. Bone 0 ("Weapon") carries every vertex with the identity pose, so points in its space are model
// points; the tool files place the muzzle, the casings and the laser in it.
#pragma once

#include "msh_writer.h"

namespace meshgen {

// Muzzle points of the firearms in model space (cm): where the flash and the shot leave the barrel.
constexpr Vec3 kPistolMuzzle { 16.0f, 2.0f, 0.0f };
constexpr Vec3 kRifleMuzzle { 45.0f, 2.0f, 0.0f };
// The rifle's laser sight: the front of the lamp under the barrel.
constexpr Vec3 kRifleLaser { 32.0f, -0.5f, 0.0f };
// The mouth of the launcher's tube.
constexpr Vec3 kLauncherMuzzle { 60.0f, 3.0f, 0.0f };
// The mouth of the dart gun's barrel.
constexpr Vec3 kDartGunMuzzle { 38.0f, 3.0f, 0.0f };

MeshFile PistolMesh();
MeshFile RifleMesh();
MeshFile KnifeMesh();
MeshFile LauncherMesh();
// The dart gun: a long thin barrel over a gas bottle, a pistol grip and a short stock.
MeshFile DartGunMesh();
MeshFile GrenadeMesh();
MeshFile MolotovMesh();
// The anti-personnel mine: a flat round charge standing on its base at the origin (placed on a surface).
MeshFile MineMesh();
MeshFile MedkitMesh();
// The hand-held computer: a flat case held up before the grip, its screen (subset 1, a texture the game draws
// into) facing -x.
MeshFile PdaMesh();
// What the launcher fires, nose along +x: drawn turned by the flight's yaw and pitch.
MeshFile RocketMesh();
// The needle of the dart guns, point along +x.
MeshFile DartMesh();
// A star of crossed additive quads along +x from the origin, `length` long and `radius` wide at its mouth.
MeshFile MuzzleFlashMesh(float length, float radius);
// A small irregular chip of `size` cm with the given texture and game material.
MeshFile DebrisChipMesh(float size, const char* texture, int32_t gameMaterial);
// A spent brass case: a closed cylinder of `radius` and `length` cm along +y, centred on the origin (it spins
// about its middle as it flies).
MeshFile ShellCasingMesh(float radius, float length);
// The beam of a laser shot: three crossed additive strips around the +y axis from y = 0 to 1, one unit wide on
// either side; the draw scales it to the beam's half-width and length. u runs along the beam, v across it.
MeshFile LaserBeamMesh();

// A grass tuft: three crossed blades standing on the origin (height and width in cm).
MeshFile GrassTuftMesh(float height, float width);

} // namespace meshgen
