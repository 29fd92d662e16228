#pragma once
// Raw-data resources built into the program, by name: units register their
// bytes at start-up (static registration), callers read or save them.

#include <string>

#include "foundation/sequential_streams.h"

// Adds or replaces the resource Name.
void RegisterProgramResource(const std::u16string &Name, std::string Bytes);
// The bytes of Name, nullptr when there is none.
const std::string *FindProgramResource(const std::u16string &Name);
// The bytes of Name; raises EOSErrorW "LoadResource(<name>)" for a missing resource.
const std::string &LoadProgramResource(const std::u16string &Name);
// Writes the resource's bytes to Dest; raises EOSErrorW "LoadResource(<name>)" for a missing resource.
void LoadResourceToStream(const std::u16string &Name, ISequentialStream &Dest);
// Writes the resource to a new file: false when the file exists already,
// cannot be made, or the resource is missing or empty; the file then stays
// as it was.
bool SaveResourceToFile(const std::u16string &Name, const std::u16string &FileName);
