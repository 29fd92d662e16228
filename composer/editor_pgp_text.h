#pragma once
// OpenPGP on the editor's own text: the selected block or the whole plain
// text signed and/or encrypted in place through the registered security
// back end, before the message is composed.

#include <string>
#include <vector>

class TAbstractXLAT;
class TObject;

// The address parts of the address-list fields, in order, each once
// (addresses compared in upper case).
std::vector<std::string> PgpFieldAddresses(const std::vector<std::u16string> &Fields);

// Text as the back end takes it: converted into Table and split into lines
// (at CR LF, CR or LF); the empty lines at the end are dropped and every line
// loses its trailing characters below code 33.
std::vector<std::string> PgpTextLines(const std::u16string &Text, TAbstractXLAT &Table);

// Signs and/or encrypts Text with the registered back end. On success Text
// becomes the result converted back from Table, its lines joined with CR LF;
// a Block gets an empty line before and after it. False, with Text as it
// was, when no back end is registered or it failed (it reports why).
bool PgpEncodeEditorText(std::u16string &Text, bool Block, TAbstractXLAT &Table,
                         const std::vector<std::string> &Senders, const std::vector<std::string> &Recipients,
                         TObject *Window, bool Sign, bool Encrypt);
