#pragma once
// The configuration database of another installation (a restored backup's)
// merged into the process's own, without replacing what the installation set.

#include <string>

class TConfigDB;

// What a merge did: items added, items that took values they lacked.
struct TConfigDBMergeResult {
  bool Read = false;  // false: the file did not open as a configuration database
  int Added = 0;
  int Completed = 0;
};

// Merges the items of Source into Target: an item Target lacks is added; an
// item both hold (the same header field, view mode, card file, tab or tag
// label by its key, the same single item by its kind) keeps Target's values
// and takes only the values Source's has and Target's lacks. Items no key
// tells apart (of the other kinds, or a view mode without its identifier)
// come in only when Target holds none of their kind, so that a second merge
// doubles nothing.
TConfigDBMergeResult MergeConfigDBKeepingOwn(TConfigDB &Target, TConfigDB &Source);
// The same for the configuration file FileName (read through the store
// cipher) into the process's database; the main window is told of a change.
// Errors are logged, never passed on.
TConfigDBMergeResult MergeConfigDBFileKeepingOwn(const std::u16string &FileName);
