#pragma once
// The command line's LDIF job ("/LDIFIMPORT", "/LDIFEXPORT" and "/IMPORT" or
// "/EXPORT" with LDIF), run on the main thread: it picks the named book and
// group among the open books and imports the files of the masks into them,
// or exports them to the named file.

class ILdifImportProgress;
class TAddrWindowData;
class TLdifImpExData;

// Runs Job on the books of Data; failures of single files go to the exception
// log. A long import shows its progress through Progress when given.
void RunLdifJob(const TLdifImpExData &Job, TAddrWindowData &Data, ILdifImportProgress *Progress = nullptr);
