#pragma once
// Files, paths and folders. Paths inside the program use "/"; stored paths
// written elsewhere may hold "\" and are read with both as separators.
// Logical folder paths of accounts ("\\Account\Folder") are not file paths and
// do not pass through these routines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// ---- Names and paths --------------------------------------------------------

// Dir up to and including the last separator, Name, and Ext from the last "."
// after it (with the dot; empty when there is none).
void SplitFileNameW(const std::u16string &Path, std::u16string &Dir, std::u16string &Name, std::u16string &Ext);
// Replaces the text after the last "." of Name (anywhere) or adds one; Ext with
// or without its dot; an empty Ext removes the extension and its dot.
std::u16string SetFileExtension(const std::u16string &Name, const std::u16string &Ext);
// The file-name part without the text from its last dot.
std::u16string ExtractFileStemW(const std::u16string &Path);
// The file name of a path without its folder and extension ("a/b.tar.gz" gives
// "b.tar"; a leading dot does not start an extension: ".profile" stays).
std::u16string ExtractFileNameNoExt(const std::u16string &Path);
// Path without its extension (a dot after the last separator that is not the name's first character).
std::u16string StripExtensionW(const std::u16string &Path);
// As StripExtensionW; ExtPos is where the extension begins, 1-based (Length + 1 when none).
std::u16string SplitExtensionW(const std::u16string &Path, std::size_t &ExtPos);
std::u16string GetFileExtUpper(const std::u16string &Path);  // ".TXT"
bool FileExtInList(const std::u16string &Path, const std::vector<std::u16string> &Exts);
bool IsPictureFileExt(const std::u16string &ExtUpper, bool WithHtml, bool WithOther);
// Joins a folder and a name with exactly one separator between them.
std::u16string AppendPathW(const std::u16string &Dir, const std::u16string &Name);
// One trailing "/" added to a non-empty text that ends in no separator / one removed.
std::u16string AddBackslash(const std::u16string &Dir);
std::u16string RemoveBackslash(const std::u16string &Dir);
// Trailing blanks and separators removed, then exactly one "/"; blanks only stay as they are.
std::u16string NormalizeDirSlash(const std::u16string &Dir);
std::u16string CombinePath(const std::u16string &Dir, const std::u16string &Rel);
// Dir joined with "stem(N).ext" of FileName.
std::u16string NumberedFileName(const std::u16string &Dir, const std::u16string &FileName, int N);
// Text inserted at the last dot + Offset (0 before it, 1 after it); "." + Text appended when there is none.
std::u16string InsertIntoFileName(const std::u16string &Name, const std::u16string &Text, int Offset);
// Text before the last dot that is not the last character ("IMAP.log" gives "IMAP_2.log").
std::u16string InsertBeforeExtension(const std::u16string &Name, const std::u16string &Text);
// "/" for an absolute path; "C:\" of a drive path and "//server/share/" of a
// network path written elsewhere; otherwise the text through the first separator.
std::u16string ExtractRootPathW(const std::u16string &Path);
// "C:" of a drive path or "\\server\share" of a network path; empty otherwise.
std::u16string ExtractFileDriveW(const std::u16string &Path);
// The extension of pattern number Index (from 0) of a "desc|pattern|..." file-dialog filter.
std::u16string FilterIndexToExt(const std::u16string &Filter, int Index);
// The program file's path up to and including the dot of its extension ("."
// appended when there is none), with a "32" or "64" before the dot removed.
std::u16string GetExePathStem();
// "%NAME%" replaced by the environment variable NAME; unknown names stay as written.
std::u16string ExpandEnvStrings(const std::u16string &Path);
// The absolute form of Path: relative to the current folder, "\" read as "/",
// "." and ".." resolved by name.
std::u16string ExpandFileNameW(const std::u16string &Path);
// The canonical form of an existing path, with symbolic links, "." and ".."
// resolved by the system; empty when it cannot be resolved.
std::string CanonicalPath(const std::u16string &Path);
// Whether the canonical path Path lies strictly inside the canonical folder Root.
bool IsPathInside(const std::string &Path, const std::string &Root);

// ---- File names ---------------------------------------------------------------

bool IsFileNameChar(char16_t Ch);
// Mode 0 also refuses a first or last "."; mode 1 refuses "." and "..".
bool IsValidFileName(const std::u16string &Name, int Mode);
// False for a reserved device name and for an existing path that is no regular
// file or folder (a pipe, socket or device). Never opens the path.
bool IsUsableFileName(const std::u16string &Path);
bool IsReservedFileName(const std::u16string &Path);
bool IsValidNewFileName(const std::u16string &Name, int Mode);
// Every character that fails IsFileNameChar becomes Ch; true when any did.
bool ReplaceBadFileNameChars(std::u16string &S, char16_t Ch);
// Enclosing double quotes removed, then bad characters become "_"; true when anything changed.
bool SanitizeFileName(const std::u16string &S, std::u16string &R);
// The safe last name of a path written with either separator.
std::u16string ExtractSafeFileName(const std::u16string &Path);
// A safe single name from a path: "FILE.DAT" when empty, "#" before reserved names, a final "." as "_".
std::u16string MakeSafeFileName(const std::u16string &Path);
// The folder of Path + the name of the entry that matches Path ignoring case
// (wildcards allowed); Path itself / empty when nothing matches.
std::u16string GetExactFileName(const std::u16string &Path);
std::u16string FindExactFileName(const std::u16string &Path);

// ---- Masks ------------------------------------------------------------------------

constexpr unsigned MASK_CASE_SENSITIVE = 1;
constexpr unsigned MASK_ANYWHERE = 2;
// "*" and "?" wildcards; the whole text unless MASK_ANYWHERE.
bool MatchesMaskExW(const std::u16string &Text, const std::u16string &Mask, unsigned Flags);
bool MatchesMaskW(const std::u16string &Text, const std::u16string &Mask);

// ---- Folders --------------------------------------------------------------------------

// 1 an existing folder, 0 missing, -1 empty, a file, or not reachable.
int CheckDirectory(const std::u16string &Path);
int DirectoryState(const std::u16string &Path);
std::u16string ExistingDirOrEmpty(const std::u16string &Path);
// Path, or the nearest of its parents that exists.
std::u16string NearestExistingDir(const std::u16string &Path);
// The working directory, with a trailing "/". The program decides it once at
// start (DecideWorkDir); until then, and in tools that never decide, it is the
// portable layout: the binary's folder followed by "MAIL/". A test process
// (PELLAM_TEST in the environment) that never decides has "MAIL/" in a private
// temporary folder of its own instead, removed at its exit.
std::u16string GetDefaultMailDir();
// The folder of the plain settings file global.ini, with a trailing "/": the
// program's folder in the portable layout, else $XDG_CONFIG_HOME/pellam/.
// Undecided, the folder above GetDefaultMailDir's "MAIL/".
std::u16string GetSettingsDir();

// What the choice of the working directory looks at.
struct TWorkDirSources {
  std::u16string Switch;         // the value of "--workdir=" (empty: none)
  std::u16string CurrentDir;     // against which a relative switch is taken
  std::u16string ProgramDir;     // the program's folder
  bool PortableLayout = false;   // "MAIL/" exists beside the program
  std::u16string DataHome;       // $XDG_DATA_HOME (used only when absolute)
  std::u16string ConfigHome;     // $XDG_CONFIG_HOME (used only when absolute)
  std::u16string Home;           // the home folder
  // The "Working Directory" setting kept in the settings folder (empty: none).
  std::function<std::u16string(const std::u16string &SettingsDir)> ReadSetting;
};
struct TWorkDirChoice {
  std::u16string WorkDir;      // with a trailing "/"
  std::u16string SettingsDir;  // with a trailing "/"
};
// The settings folder is the program's folder in the portable layout, else
// $XDG_CONFIG_HOME/pellam/ (~/.config/pellam/). The working directory is, in
// this order: the switch; the setting (relative to the settings folder); in
// the portable layout "MAIL/" beside the program; $XDG_DATA_HOME/pellam/;
// ~/.local/share/pellam/; and "MAIL/" beside the program when there is no home.
TWorkDirChoice ChooseWorkDir(const TWorkDirSources &Sources);
// The switch that names the working directory on the command line.
constexpr const char16_t *kWorkDirSwitch = u"--workdir=";
// Decides the working directory and the settings folder of this process from
// its parameters, the environment and the settings file, once at start.
void DecideWorkDir(const std::vector<std::u16string> &Params);
// The reader of the "Working Directory" setting, filled by the settings code.
std::function<std::u16string(const std::u16string &SettingsDir)> &WorkDirSettingReader();
// No drives here: an empty text.
std::u16string GetExeDrive();
// CSIDL folders: 26 application data, 16 desktop, 40 home, 35 common application data.
std::u16string GetSpecialFolder(int Csidl);
// The user's application-data folder ($XDG_CONFIG_HOME, else ~/.config) with
// a trailing "/"; empty when it does not exist.
std::u16string GetAppDataDir();
std::u16string GetDesktopDir();         // $XDG_DESKTOP_DIR or the user-dirs entry, else ~/Desktop
std::u16string GetUserProfileDir();     // the home folder
std::u16string GetCommonAppDataDir();   // the first of $XDG_CONFIG_DIRS (default /etc/xdg)
// Forgets the cached folders (the environment changed; tests).
void ResetFolderCache();
std::u16string ReadCurrentDir();
bool ChangeCurrentDir(const std::u16string &Path);
// %WDIR%, %PROGRAMDIR%, %APPDATA%, %DESKTOP%, %USERPROFILE%, %ALLUSERSPROFILE%, %EXEDRIVE% in this order.
std::vector<std::u16string> GetPathMacroValues();
std::u16string ExpandPathMacros(const std::u16string &Path);
std::u16string CollapsePathMacros(const std::u16string &Path);
bool GetDiskSpace(const std::u16string &Path, std::uint64_t &Total, std::uint64_t &Free);
// Creates a folder with all missing parents; false when a part is a file or cannot be made.
bool ForceDirectoriesLogged(const std::u16string &Path);

// ---- Temporary files and backups --------------------------------------------------------

// The program's private temporary folder (0700, owned by this user) under
// $TMPDIR or /tmp, ending with "/".
std::u16string GetTempDir();
// A new empty file with an unpredictable name in the temporary folder / in Dir; empty when none can be made.
std::u16string MakeTempFileName();
std::u16string MakeTempFileNameIn(const std::u16string &Dir);
// A new private folder (0700) with an unpredictable name in the temporary folder; empty on failure.
std::u16string MakeTempDir();
// Deletes Path only when it lies inside the temporary folder.
bool DeleteTempFile(const std::u16string &Path);
// Moves the file to the first free name of ".bak", ".bk1"-".bk9", ".b10"-".b99"; empty when none.
std::u16string RenameToBackupName(const std::u16string &Path);
// The next free name of a numbered series ("x999.plk" gives "x1000.plk").
std::u16string NextNumberedBackupName(const std::u16string &Path);
constexpr unsigned MOVEFILE_REPLACE_EXISTING = 1;
constexpr unsigned MOVEFILE_COPY_ALLOWED = 2;
// Renames; without MOVEFILE_REPLACE_EXISTING an existing target is kept and the
// call fails; MOVEFILE_COPY_ALLOWED copies across file systems.
bool MoveFileExDyn(const std::u16string &Existing, const std::u16string &New, unsigned Flags);
bool RenameFileTo(const std::u16string &Old, const std::u16string &New);

// ---- Files --------------------------------------------------------------------------------

bool IsExistingFile(const std::u16string &Path);
bool FileDelete(const std::u16string &Path);
bool DirRemove(const std::u16string &Path);
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// Attributes of a path: read-only (no write permission for the owner), hidden
// (name begins with "."), directory; NORMAL when none applies.
std::uint32_t GetFileAttributesW(const std::u16string &Path);
// Adds (Set) or removes Attrs (only read-only can change); the attributes afterwards.
std::uint32_t ChangeFileAttributes(const std::u16string &Path, std::uint32_t Attrs, bool Set);
std::uint32_t SetFileAttributesChanged(const std::u16string &Path, std::uint32_t Attrs, bool Set);
std::int64_t GetFileSize64(const std::u16string &Path);  // -1 when it cannot be sized
std::int64_t GetFileSize64OrZero(const std::u16string &Path);
bool GetFileSizeByHandle(int Handle, std::int64_t &Size);
// Size and last-write file time (ticks since 1601) of Path; -1 and 0 when absent.
std::int64_t FindFileSizeAndTime(const std::u16string &Path, std::int64_t &LastWrite);
// 1 read completely, 2 too large (2 GB or more) or cut short, 0 failed (Error is errno).
int ReadFileToStrA(const std::u16string &Path, std::string &Data, int &Error);
// As ReadFileToStrA, decoded: UTF-8, UTF-16 with a byte-order mark, else the ANSI code page.
int ReadTextFileW(const std::u16string &Path, std::u16string &Text, int &Error);
// Writes Data to a new file beside Path, syncs it, renames it over Path and
// syncs the folder: true once the new contents are on the disk. On false
// (Error is errno) the old file is as it was, or, when only the folder sync
// failed, the new one is in place but may not survive a power cut.
[[nodiscard]] bool WriteFileAtomically(const std::u16string &Path, const std::string &Data, int &Error);
// Whether a whole-file write waits for the disk: ToSystem leaves the file
// whole (old or new) after a crash of the process, but a power cut may take
// the new contents back. For files that only spare work after a crash.
enum class TFileSync { ToDisk, ToSystem };
[[nodiscard]] bool WriteFileAtomically(const std::u16string &Path, const std::string &Data, int &Error,
                                       TFileSync Sync);
// As WriteFileAtomically, with the contents written by Fill into the new
// file, given as an open descriptor (read, write and seek as it likes; its
// contents when it returns are the file's): a large file is never held whole
// in memory. Fill answers false, with errno set, when a write failed; an
// exception from Fill goes on after the new file is removed. Either leaves
// the old file as it was.
[[nodiscard]] bool WriteFileAtomicallyWith(const std::u16string &Path, const std::function<bool(int Fd)> &Fill,
                                           int &Error, TFileSync Sync);
// Whether the text names existing files, one per line (see the .cpp).
bool IsListOfExistingFiles(const std::u16string &Text, bool AllLines);
// Cuts or extends the open file at Position and keeps the file position.
bool TruncateFileAt(int Handle, int &Error, std::int64_t Position);
// Network names of mapped drives: no such drives here; the path unchanged (ExpandUncFileName expands it).
std::u16string ExpandMappedDriveToUnc(const std::u16string &Path);
std::u16string ExpandUncFileName(const std::u16string &Path);

// ---- Durability ---------------------------------------------------------------------------

// An owning file descriptor: closes what it holds when it goes.
class TFileDescriptor {
public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int Fd) : fFd(Fd) {}
  ~TFileDescriptor() { (void)Close(); }  // a close error of a read-only or failed use has nothing left to tell
  TFileDescriptor(TFileDescriptor &&O) noexcept : fFd(O.Release()) {}
  TFileDescriptor &operator=(TFileDescriptor &&O) noexcept;
  TFileDescriptor(const TFileDescriptor &) = delete;
  TFileDescriptor &operator=(const TFileDescriptor &) = delete;

  int Get() const { return fFd; }
  bool Valid() const { return fFd >= 0; }
  // Gives the descriptor up without closing it.
  int Release();
  // Closes it now; false (errno set) when close reported an error, which for
  // a written file means its data may not have reached it.
  [[nodiscard]] bool Close();

private:
  int fFd = -1;
};

// Makes the system write the entries of folder Dir (files made, renamed or
// removed in it) to the disk; false with errno set when it cannot. Until it
// returned true, a new or renamed file may be gone after a power cut.
[[nodiscard]] bool SyncFolder(const std::u16string &Dir);
// SyncFolder of the folder that holds the file Path.
[[nodiscard]] bool SyncFolderOf(const std::u16string &Path);

// Faults that tests inject into the durability calls: a folder sync, a
// write to a data file (of the store, the message base and the files written
// whole), or the sync of a message base's file to the disk.
enum class TFileFault { FolderSync, Write, FileSync };
// Asked with the folder or file name before each such call while it is set;
// a non-zero answer is the errno the call then fails with.
using TFileFaultHook = std::function<int(TFileFault, const std::u16string &Path)>;
// Sets the hook (an empty one removes it); any thread may be in a call.
void SetFileFaultHook(TFileFaultHook Hook);
// The errno injected for this call, 0 when none (cheap without a hook).
int InjectedFileFault(TFileFault Kind, const std::u16string &Path);
