// Person files (".per") and person creation: the level's scene persons and the hero's per-weapon models.
// Load thread, while no tick runs.
#pragma once

#include <cstdint>

class FsFile;
struct Person;
struct vector3;

// Reads a ".per" file's description and two attachment records into the record (loading the attachment
// meshes). False, with a log line, for a truncated file or lengths beyond the record's blocks; the
// placement block is never touched.
bool ReadPersonFile(FsFile& file, Person& person, const char* name);
// Loads a person file into the next slot and creates the person; the person index or -1. position is not
// used (the record's own position is).
int LoadPerson(const char* path, const vector3& position, float yaw, bool withStepSounds, bool persistent);
// Creates the person whose record is filled; the person index or -1.
int CreatePerson(const char* meshName, const vector3& position, float yaw, bool useGivenSlot, int givenSlot,
    bool restored, bool withStepSounds, bool persistent, int slot);
// The persons section of a scene file from the file's current position: count, record length and the
// records; every record takes a slot in file order (failed ones too). False, with a log line, for a damaged
// framing (the records read so far stay).
bool LoadScenePersons(FsFile& file);
