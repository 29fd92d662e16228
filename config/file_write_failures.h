#pragma once
// The files written whole outside the data-container stores (an account's
// settings, the groups file, an account's read and delete lists and its
// pending stores) follow the stores' rule for a write the disk refuses: the
// change stays in memory with the file's owner, which writes it again with
// its next write of the file (the account's next change, the next check, the
// close), and the user is told once, in the stores' sentence
// (DCSWriteFailureText), until the file is written again; a start from the
// command line then exits with 1.

#include <exception>
#include <string>
#include <vector>

#include "config/data_store.h"

// The write of FileName failed with E; the change is kept by the caller.
// Tells the user on the first failure since the file was last written.
// Closing: nothing writes the file later, and the change is told as lost.
void NoteFileNotWritten(const std::u16string &FileName, const std::exception &E, bool Closing = false);
// FileName is on the disk with every change kept for it.
void NoteFileWritten(const std::u16string &FileName);
// At the close, after the last writes: the files whose changes are still
// not on the disk are told as lost.
void NoteFilesLostAtClose();
// The files whose kept changes are not yet written.
std::vector<std::u16string> FilesNotWritten();

// The user is told through the stores' report (SetDCSWriteFailureReport,
// ShowDCSWriteFailureBoxes), and a failed write sets the stores' flag
// (DCSWriteFailed).
