// The saved physics of a game: the archive of the bodies and the XML file of the scene's actors and joints.
#pragma once

#include "platform/physics/physics.h"

#include <string>

class Physics;

// Writes the scene's dynamic game bodies (those whose actor gives a user-properties text) and the joints
// that touch no ragdoll part to the XML file, through a temporary renamed over it. False when nothing could
// be written (the previous file stays).
bool SavePhysXScene(phys::Scene* scene, const std::string& fileName);
// Loads the XML file (type 1) into the manager's scene and binds the created actors to their bodies.
bool LoadPhysXScene(const std::string& fileName, int fileType);

// The files of one saved game: both written to temporaries that replace the pair only when both were written,
// so a failed save keeps the previous pair. The archive carries the checksum of the XML file saved with it.
bool SavePhysicsFiles(Physics& physics, const std::string& archivePath, const std::string& xmlPath);
// False (nothing changed) for a missing, damaged or foreign archive, and for an XML file that is missing,
// damaged, not the one saved with the archive, or binds two actors to one body.
bool LoadPhysicsFiles(Physics& physics, const std::string& archivePath, const std::string& xmlPath);
