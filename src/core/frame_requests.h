// The requests that arrived during a frame and are served at its end: automatic save, environment
// cubes, screenshots, cube shots, menu save and load, quick save and quick load.
#pragma once

// inGame: no menu, no death screen and no video.
void ServeFrameRequests(bool inGame);

// Asks for an automatic save: sets the save request and stamps it with the current game time.
void MakeAutoSave();
