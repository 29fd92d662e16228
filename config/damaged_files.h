#pragma once
// Data files found damaged. A file that cannot be read is never written over:
// its loader reports it (a line in the exception log naming it, and one
// message to the user per file and process), and the first writer moves it
// aside under a name of its own before a new file takes its place.

#include <string>

// Logs that FileName cannot be read (What says why) under Unit and tells the
// user once; the file is remembered as damaged until it is kept aside.
void ReportDamagedFile(const std::u16string &Unit, const std::u16string &FileName, const std::u16string &What);
// Whether FileName was reported and has not been kept aside since.
bool IsReportedDamaged(const std::u16string &FileName);
// Moves FileName to the first free name of "<name>.damaged", "<name>.damaged-2",
// ... (never over another file) and logs the new name; answers it. Raises
// Exception when the file cannot be moved; a missing file answers empty.
std::u16string KeepDamagedFileAside(const std::u16string &Unit, const std::u16string &FileName);
// As KeepDamagedFileAside, but leaves the file where it is and keeps a copy.
std::u16string KeepDamagedFileCopy(const std::u16string &Unit, const std::u16string &FileName);
// KeepDamagedFileAside when FileName was reported damaged; true when nothing
// stands in the way of writing a new file.
bool KeepAsideIfReportedDamaged(const std::u16string &Unit, const std::u16string &FileName);
