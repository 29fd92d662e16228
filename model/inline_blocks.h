#pragma once
// Protection and files carried inline in a part's text instead of as MIME
// structures: OpenPGP clear-signed texts, encrypted messages and public key
// blocks become security objects of the part (made by the OpenPGP front end,
// MessageSecurityServices().PGPCreateFromStream), and uuencoded files become
// new parts beside it, their text taken out of the part's data. Filling the
// attachment hooks CheckPGPStuff and LooseArmourMatches is done here.

#include <string>

#include "foundation/streams.h"

class TAttach;

// Searches A's decoded data once (value 3041 marks the search): M holds the
// data, or nullptr to have them decoded here. Uuencoded blocks are taken out
// of M. True when this call recorded at least one OpenPGP object.
bool CheckPGPStuff(TAttach &A, TMemoryStream *M);
// Searches a text the caller gives (UTF-8, the text as displayed): signed,
// encrypted and uuencoded blocks are taken out of Src, key blocks stay.
// Blocks are recorded in A's character set. True when a uuencoded block was
// taken out. Value 3041 is neither read nor set.
bool AddPGPStuff(TAttach &A, std::string &Src);
// Whether Text holds something like an armoured block anywhere (for HTML).
bool LooseArmourMatches(const std::string &Text);
// Makes the patterns when they do not exist yet.
void InitPgpPatterns();
