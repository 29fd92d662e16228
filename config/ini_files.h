#pragma once
// INI files. TBigIniFile holds a whole INI file in memory as a list of
// sections, answers typed reads and writes, and writes the file back in one
// piece when something changed (through the store cipher for the store's INI
// files). TConfigStorageIni puts a current section and fixed value
// conventions on top of one TBigIniFile: texts are written as 8-bit and UTF-8
// twins, paths also in a portable macro form, binary blocks as base64.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ansi_strings.h"
#include "foundation/streams.h"
#include "platform/object.h"

// An 8-bit string list that compares without regard to case: the lines of
// one section ("key=value", or a line without "=").
class TAStringList : public TAnsiStringList {
public:
  TAStringList() { SetCaseSensitive(false); }
};

// Called for a section name that occurs twice: Sl1 holds the lines of the
// earlier occurrence, Sl2 those of the later one. It may move lines between
// them; True drops the later occurrence, False the earlier one.
using TEraseSectionCallback =
    std::function<bool(const std::string &SectionName, TAStringList &Sl1, TAStringList &Sl2)>;

// The sections of an INI file: one string per section name, with the
// section's line list (owned by this list) as its object.
class TSectionList : public TAStringList {
public:
  ~TSectionList() override;
  TSectionList() = default;
  TSectionList(const TSectionList &) = delete;
  TSectionList &operator=(const TSectionList &) = delete;

  // Case-insensitive search that starts at the last hit and wraps around;
  // -1 when absent. The hit is remembered in FPrevIndex.
  int IndexOf(const std::string &S) const override;
  // Drops the duplicates of every section name (the later one unless the
  // callback says otherwise); true when a section was removed.
  bool EraseDuplicates(const TEraseSectionCallback &CallBackProc);
  // The line list of the section at Index.
  TAStringList *SectionItems(int Index) const;
  // Appends a section with a new, empty line list; its index.
  int AddSection(const std::string &Name);
  // Frees every section with its lines.
  void ClearSections();

  mutable std::int32_t FPrevIndex = 0;
};

// A whole INI file in memory.
class TBigIniFile : public TObject {
public:
  // Loads FileName (nothing when it is missing or unreadable); AEncrypted
  // reads and writes through the store cipher.
  TBigIniFile(const std::u16string &FileName, bool AEncrypted);
  // Reads the lines of AStream (not owned, read from its position); such an
  // INI is never written back.
  static std::unique_ptr<TBigIniFile> CreateFromStream(TStream *AStream);
  // Writes the file when it changed. A write failure cannot leave a
  // destructor: it is logged; callers that must see it call FlushFile first.
  ~TBigIniFile() override;
  TBigIniFile(const TBigIniFile &) = delete;
  TBigIniFile &operator=(const TBigIniFile &) = delete;

  const std::u16string &FileName() const { return FFileName; }
  // Flushes, forgets every section and loads the new file.
  void SetFileName(const std::u16string &Value);
  // Appends the sections read from aName (or from the stream given at
  // creation) and drops duplicate sections.
  void AppendFromFile(const std::u16string &aName);

  virtual std::string ReadStringA(const std::string &aSection, const std::string &aKey, const std::string &aDefault);
  virtual std::u16string ReadStringU(const std::string &aSection, const std::string &aKey,
                                     const std::u16string &aDefault);
  virtual std::u16string ReadUTF8String(const std::string &aSection, const std::string &aKey,
                                        const std::u16string &aDefault);
  // The old stored form of UTF-16 text: escaped UTF-16LE bytes.
  virtual std::u16string ReadWideString_BackwardCompatible_Deprecated(const std::string &aSection,
                                                                      const std::string &aKey,
                                                                      const std::u16string &aDefault);
  virtual void WriteString(const std::string &aSection, const std::string &aKey, const std::string &aValue);
  virtual void WriteStringU(const std::string &aSection, const std::string &aKey, const std::u16string &aValue);
  virtual void WriteStringA(const std::string &aSection, const std::string &aKey, const std::string &aValue);
  virtual void WriteWideString_BackwardCompatible_Deprecated(const std::string &aSection, const std::string &aKey,
                                                             const std::u16string &aValue);
  // Decimal, "-" and decimal, "$" or "0x" and hexadecimal; aDefault for
  // anything else. The low 32 bits of the value.
  virtual std::int32_t ReadInteger(const std::string &aSection, const std::string &aKey, std::int32_t aDefault);
  virtual std::int32_t ReadIntegerU(const std::string &aSection, const std::string &aKey, std::int32_t aDefault);
  virtual void WriteInteger(const std::string &aSection, const std::string &aKey, std::int32_t aValue);
  virtual void WriteIntegerU(const std::string &aSection, const std::string &aKey, std::int32_t aValue);
  virtual bool ReadBool(const std::string &aSection, const std::string &aKey, bool aDefault);
  virtual bool ReadBoolU(const std::string &aSection, const std::string &aKey, bool aDefault);
  virtual void WriteBool(const std::string &aSection, const std::string &aKey, bool aValue);
  virtual void WriteBoolU(const std::string &aSection, const std::string &aKey, bool aValue);
  // The keys of the section's lines (empty for a line without "=").
  virtual void ReadSection(const std::string &aSection, TAnsiStrings &aStrings);
  // The section's lines as they stand.
  virtual void ReadSectionValues(const std::string &aSection, TAnsiStrings &aStrings);
  // Empties the section; its name stays but it is no longer written.
  virtual void EraseSection(const std::string &aSection);
  // Every section with lines: "[name]", its lines, an empty string.
  virtual void ReadAll(TAnsiStrings &aStrings);
  // Writes the file when it changed and has a name; raises when the file
  // cannot be written (the changes then stay pending).
  virtual void FlushFile();

  std::string AllSectionsText();
  std::string SectionItemsText(const std::string &ASection);
  // The file's text as FlushFile writes it.
  std::string ComposeText() const;

  bool HasChanged() const { return FHasChanged; }
  bool Encrypted() const { return FEncrypted; }
  const TEraseSectionCallback &EraseSectionCallback() const { return FEraseSectionCallback; }
  void SetEraseSectionCallback(TEraseSectionCallback Value) { FEraseSectionCallback = std::move(Value); }
  const TSectionList &Sections() const { return FSectionList; }

private:
  TBigIniFile(TStream *AStream);
  // The section's lines, or nullptr (created at the end when Create).
  TAStringList *FindSection(const std::string &aSection, bool Create);
  // The first line of the section whose key is aKey; -1 when none.
  static int FindKey(const TAStringList &Lines, const std::string &aKey);
  void AddLines(const std::string &Data);

  bool FEncrypted = false;
  std::u16string FFileName;
  bool FHasChanged = false;
  TSectionList FSectionList;
  std::int32_t FPrevSectionIndex = 0;
  TEraseSectionCallback FEraseSectionCallback;
  TStream *FStream = nullptr;
};

// A settings store with a current section and typed values.
class TConfigStorageAbstract : public TObject {
public:
  virtual void SetReadOnly(bool AReadOnly) = 0;
  virtual bool SetSection(const std::u16string &ASection, const std::u16string &AAuxSection = {}) = 0;
  virtual bool DeleteSection() = 0;
  virtual std::u16string ReadPathString(const std::u16string &aKey, const std::u16string &aDefault) = 0;
  virtual std::u16string ReadNonPathString(const std::u16string &aKey, const std::u16string &aDefault) = 0;
  virtual void WritePathString(const std::u16string &aKey, const std::u16string &aValue) = 0;
  virtual void WriteNonPathString(const std::u16string &aKey, const std::u16string &aValue) = 0;
  virtual std::int32_t ReadInteger(const std::u16string &aKey, std::int32_t aDefault) = 0;
  virtual void WriteInteger(const std::u16string &aKey, std::int32_t aValue) = 0;
  virtual bool ReadBool(const std::u16string &aKey, bool aDefault) = 0;
  virtual void WriteBool(const std::u16string &aKey, bool aValue) = 0;
  virtual void WriteBinaryData(const std::u16string &Name, const void *Buffer, int BufSize) = 0;
  virtual bool ReadBinaryDataFixedBlock(const std::u16string &Name, void *Buffer, int BufSize) = 0;
  virtual std::u16string DefaultKeyName() = 0;

  // ReadInteger; a value outside aMin..aMax gives aDefault.
  std::int32_t ReadIntegerC(const std::u16string &aKey, std::int32_t aDefault, std::int32_t aMin, std::int32_t aMax);
};

// The settings store over one INI file.
class TConfigStorageIni : public TConfigStorageAbstract {
public:
  // Encrypted unless the extension, upper-cased, is ".INI".
  explicit TConfigStorageIni(const std::u16string &FName);
  ~TConfigStorageIni() override;

  void SetReadOnly(bool AReadOnly) override;
  bool SetSection(const std::u16string &ASection, const std::u16string &AAuxSection = {}) override;
  bool DeleteSection() override;
  std::u16string ReadPathString(const std::u16string &aKey, const std::u16string &aDefault) override;
  std::u16string ReadNonPathString(const std::u16string &aKey, const std::u16string &aDefault) override;
  void WritePathString(const std::u16string &aKey, const std::u16string &aValue) override;
  void WriteNonPathString(const std::u16string &aKey, const std::u16string &aValue) override;
  std::int32_t ReadInteger(const std::u16string &aKey, std::int32_t aDefault) override;
  void WriteInteger(const std::u16string &aKey, std::int32_t aValue) override;
  bool ReadBool(const std::u16string &aKey, bool aDefault) override;
  void WriteBool(const std::u16string &aKey, bool aValue) override;
  void WriteBinaryData(const std::u16string &Name, const void *Buffer, int BufSize) override;
  bool ReadBinaryDataFixedBlock(const std::u16string &Name, void *Buffer, int BufSize) override;
  std::u16string DefaultKeyName() override { return u"Default"; }

  // True when the current section holds the key (as a text key).
  bool KeyExists(const std::u16string &aKey);
  // Writes pending changes now, raising when the file cannot be written.
  void Flush();

  TBigIniFile &Ini() { return *FIni; }
  const std::string &Section() const { return FSection; }

private:
  std::unique_ptr<TBigIniFile> FIni;
  std::string FSection;
};
