/*
 * Reads a person's severed-part flags; tags outside 1 to 9 give false.
 */
#include "persons/person.h"
#include "persons/person_parts.h"
#include "persons/persons.h"

bool IsPersonPartSevered(int32_t person, int32_t tag)
{
    const Person* p = GetPerson(person);
    return p && tag >= 1 && tag <= 9 && p->severedParts[tag - 1] != 0;
}
