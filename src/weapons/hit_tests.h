// The hit tests of shots that do not fly: a segment against persons' bone boxes, the map and the Nak models.
// Centimetres; game tick (main thread). The tests keep no state between calls; they write the last-hit fields of what
// they hit.
#pragma once

#include <cstdint>

struct vector3;

// The nearest person whose bone box the segment start..end (dir its unit direction) enters, or -1. Skips the
// shooter, persons that cannot be shot and, for a shooter other than -1, persons of the shooter's friendly
// group unless one of the two is a hero model. Writes the hit point, the unit normal of the face entered, the
// person mesh's game material (when outMaterial is given) and the person's last-hit box.
int RayTestPersons(const vector3& start, const vector3& dir, const vector3& end, vector3* outPoint, int* outMaterial,
    int shooter, vector3* outNormal, int alert);
// The line-of-fire test of the AI: the first person in table order that the segment crosses (not skipA or
// skipB), or -1. Without testBoxes a person other than the main hero counts when its box is crossed near
// enough; with testBoxes (and always for the main hero) a bone box must be hit.
int SegmentHitsPerson(const vector3& from, const vector3& to, bool testBoxes, int skipA, int skipB);
// The first static mesh instance of the main map that the segment from..to crosses (collision mesh triangles,
// else its collision boxes but those of the "LEAVES" material), or -1. Hidden and non-colliding instances are
// passed.
int SegmentHitsLevel(const vector3& from, const vector3& to);
// The Nak model (or dynamic object) the segment hits first, or -1; point, normal, game material and surface
// kind of the hit go to the outputs that are given. nak -1 tests all Nak models without physics, else only
// that one.
int TraceBulletRay(const vector3& start, const vector3& dir, const vector3& end, vector3* outPoint = nullptr,
    int* outMaterial = nullptr, vector3* outNormal = nullptr, int* outSurface = nullptr, int nak = -1);
