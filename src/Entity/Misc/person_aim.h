// The person AI helpers' aim of a person, kept up to date by the persons' visibility pass.
#pragma once

// Updates the aim of the person's AI for this frame; nothing without such a person.
void PersUpdateAim(int person);
