// The requests that arrived during a frame and are served at its end: automatic save, environment
// cubes, screenshots, cube shots, menu save and load, quick save and quick load.
#pragma once

// inGame: no menu, no death screen and no video; legacy: the legacy renderer's frame, whose automatic save waits
// while scripts hold the hero's control, whose messages differ and which refuses a quick load on the options pages.
// Each quick key acts once per press; a save or load says on screen whether it worked.
void ServeFrameRequests(bool inGame, bool legacy = false);

// Asks for an automatic save: sets the save request and stamps it with the current game time.
void MakeAutoSave();
