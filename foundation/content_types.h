#pragma once
// MIME content types of file extensions and back, from the system's table
// (/etc/mime.types) with a built-in table of common types beneath it. The
// tables are built on first use and shared by every thread under one lock.

#include <string>

// The content type (lower case) of an extension given with or without its
// dot, in any case; empty when none is known.
std::u16string ExtToContentType(const std::u16string &Ext);
// The extension (without dot) of a content type in any case; empty when none.
std::u16string ContentTypeToExt(const std::u16string &ContentType);
// The content type of a file's extension; "application/octet-stream" when none.
std::u16string GetFileContentType(const std::u16string &FileName);
// The 1-based position of an extension in the list of known file types;
// for an unknown one the count plus one (the entry for all files).
int FileTypeFilterIndex(const std::u16string &Ext);

// The system table read on the next use (tests point it elsewhere); the
// built tables are dropped.
void SetMimeTypesFile(const std::string &Path);
