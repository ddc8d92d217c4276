// The object behaviours' part of a saved game: the list's objects written into and read from a text archive.
// Game-tick thread (the save and load of the game).
#pragma once

#include <vector>

class CObjectBehavior;
class CObjectBehaviorList;
class EntityInArchive;
namespace boost::archive {
class text_oarchive;
class text_iarchive;
} // namespace boost::archive

// Writes every object of the list; false (logged) when the archive fails or there is no list.
bool SaveObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_oarchive& ar);
// Deletes the list's objects, reads the saved ones and attaches each to the list in order; false (logged), the
// list left empty and nothing leaked, for damaged input or without a list.
bool LoadObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_iarchive& ar);
// Reads the saved objects into `objects` without touching any list; false (logged), `objects` empty and nothing
// leaked, for damaged input.
bool ReadObjectBehaviors(EntityInArchive& ar, std::vector<CObjectBehavior*>& objects);
// Deletes the list's objects and attaches every object of `objects` to it in order (deleting them without a
// list); `objects` is emptied.
void AttachObjectBehaviors(CObjectBehaviorList* list, std::vector<CObjectBehavior*>& objects);
