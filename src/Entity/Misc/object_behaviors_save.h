// The object behaviours' part of a saved game: the list's objects written into and read from a text archive.
// Game-tick thread (the save and load of the game).
#pragma once

class CObjectBehaviorList;
namespace boost::archive {
class text_oarchive;
class text_iarchive;
} // namespace boost::archive

// Writes every object of the list; false (logged) when the archive fails or there is no list.
bool SaveObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_oarchive& ar);
// Deletes the list's objects, reads the saved ones and attaches each to the list in order; false (logged), the
// list left empty and nothing leaked, for damaged input or without a list.
bool LoadObjectBehaviors(CObjectBehaviorList* list, boost::archive::text_iarchive& ar);
