#pragma once
// Named lists: small tables (named fields with two display widths, rows of
// values, a key field) that fill-in forms pick values from, and the one list
// file of the installation that keeps them. A list travels as two texts, the
// struct string and the data string, whose tokens each end with U+00A0.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/streams.h"

class TBigIniFile;

// Raised for a list text or a save that cannot be taken (the message says why).
PELLAM_EXCEPTION_CLASS(EListData, Exception);

// The separator that ends every token of a list text.
inline constexpr char16_t kListSep = u'\u00A0';

// The edit status of a list in the lists window; never stored.
enum TListStatus { lstNoChanges = 0, lstModified = 1, lstNew = 2, lsDelete = 3, lsUnDelete = 4 };

// The data columns of a list: column i holds the values of field i, row by row.
using TListColumns = std::vector<std::vector<std::u16string>>;

class TListData;

// The list windows, which the windows of the forms fill.
struct TListWindowServices {
  // The list data window, modal; true with OK.
  std::function<bool(TListData &List)> EditData = [](TListData &) { return false; };
};
TListWindowServices &ListWindowServices();

// One named list.
class TListData {
public:
  // No name, info or scope, read-only, key 0, no fields, an empty data list.
  TListData();

  bool Empty() const { return fName.empty(); }
  const std::u16string &Name() const { return fName; }
  void SetName(std::u16string v) { fName = std::move(v); }
  const std::u16string &Info() const { return fInfo; }
  void SetInfo(std::u16string v) { fInfo = std::move(v); }
  const std::u16string &Scope() const { return fScope; }
  void SetScope(std::u16string v) { fScope = std::move(v); }
  bool RO() const { return fRO; }
  void SetRO(bool v) { fRO = v; }
  std::int32_t Key() const { return fkey; }
  void SetKey(std::int32_t v) { fkey = v; }
  TListStatus Status() const { return fStatus; }
  void SetStatus(TListStatus v) { fStatus = v; }

  // Empties name, info, scope and the fields, RO false, key 0, no columns.
  void Clear();
  // Toggles between lsDelete and lsUnDelete.
  void Delete();
  // Opens the list data window on the list; with OK the list takes the
  // window's rows and column widths. False when cancelled (or no window).
  bool EditData();

  int FieldsCount() const { return static_cast<int>(fFieldNames.size()); }
  void AddFiled(const std::u16string &fName, std::int32_t fewidth, std::int32_t fvwidth);
  // For a zero-based field index; an index out of range raises EListData.
  const std::u16string &FieldName(int fcol) const;
  std::int32_t EditWidth(int fcol) const;
  std::int32_t VisualWidth(int fcol) const;
  const std::vector<std::u16string> &FieldNames() const { return fFieldNames; }
  const std::vector<std::int32_t> &EditWidths() const { return fEditWidths; }
  const std::vector<std::int32_t> &VisualWidths() const { return fVisualWidths; }
  // The data columns; nullptr after FreeData until SetData or a load.
  TListColumns *Data() const { return fdata.get(); }

  void SetEditWidths(const std::vector<std::int32_t> &aew) { fEditWidths = aew; }
  void SetViewWidths(const std::vector<std::int32_t> &aev) { fVisualWidths = aev; }
  // Replaces the data columns by adata.
  void SetData(std::unique_ptr<TListColumns> adata) { fdata = std::move(adata); }
  void FreeData() { fdata.reset(); }

  std::u16string SaveStructToStr() const;
  std::u16string SaveDataToStr() const;
  // Read the texts above. Counts beyond the bounds below raise EListData.
  void LoadStructFromStr(const std::u16string &Value);
  void LoadDataFromStr(const std::u16string &Value);

  // Bounds on the counts of a list text read from outside.
  static constexpr std::int64_t kMaxFields = 4096;
  static constexpr std::int64_t kMaxCells = 1 << 20;

private:
  std::u16string fName, fInfo, fScope;
  bool fRO = true;
  std::int32_t fkey = 0;
  std::vector<std::u16string> fFieldNames;
  std::vector<std::int32_t> fEditWidths, fVisualWidths;
  TListStatus fStatus = lstNoChanges;
  std::unique_ptr<TListColumns> fdata;
};

// The text up to the first U+00A0 of Text, removed from Text with its
// separator; without a separator the token is empty and Text is emptied.
std::u16string TakeListToken(std::u16string &Text);

// The tokens of a list text read front to back, as TakeListToken would take
// them one by one, without changing the text: linear in its length, however
// many tokens it holds. The text must outlive the reader.
class TListTokenReader {
public:
  explicit TListTokenReader(const std::u16string &Text) : fText(Text) {}
  // The next token; empty once no separator is left (the rest is skipped).
  std::u16string Next();
  // Whether a separator is left, so that Next answers a token of the text.
  bool HasToken() const { return fPos < fText.size() && fText.find(kListSep, fPos) != std::u16string::npos; }
  bool AtEnd() const { return fPos >= fText.size(); }

private:
  const std::u16string &fText;
  std::size_t fPos = 0;
};
// Section and key names of the list file: U+00A0 becomes Fill, characters
// below 128 stay, every other one becomes Fill.
std::string NarrowToAsciiA(const std::u16string &Text, char Fill);

// A saver of named texts.
class TStrSaverAbst {
public:
  virtual ~TStrSaverAbst() = default;
  virtual void savestr(const std::u16string &agroup, const std::u16string &avalue, const std::u16string &astr) = 0;
  virtual std::u16string loadstr(const std::u16string &agroup, const std::u16string &avalue) = 0;
};

// Named texts in one INI file of the store. The file is read through the
// store cipher; a plain file left by an older installation is read as it is
// and written enciphered by the next write. An unreadable file is reported
// and kept aside before a new one takes its place.
class TStrSaverIni : public TStrSaverAbst {
public:
  explicit TStrSaverIni(const std::u16string &afn);
  // Writes the file when anything changed (a failure is logged).
  ~TStrSaverIni() override;
  TStrSaverIni(const TStrSaverIni &) = delete;
  TStrSaverIni &operator=(const TStrSaverIni &) = delete;

  void savestr(const std::u16string &agroup, const std::u16string &avalue, const std::u16string &astr) override;
  std::u16string loadstr(const std::u16string &agroup, const std::u16string &avalue) override;
  // Writes the file now when anything changed; raises when it cannot.
  void Flush();
  const std::u16string &FileName() const { return fFileName; }

protected:
  std::unique_ptr<TBigIniFile> finifile;

private:
  std::u16string fFileName;
  std::unique_ptr<TMemoryStream> fSource;  // what finifile was read from
  bool fChanged = false;
};

// The list store.
class TListDataIO : public TStrSaverIni {
public:
  // Opens fn, or SaveFullName when fn is empty.
  explicit TListDataIO(const std::u16string &fn = std::u16string());
  ~TListDataIO() override;

  // The list file: the mail folder and the list file's name.
  static std::u16string SaveFullName();
  // The temporary file of a full rewrite and the previous generation, both
  // beside SaveFullName.
  virtual std::u16string GetTmpFile();
  virtual std::u16string GetOldFile();

  // The keys of the stored lists (name, U+00A0, scope), in index order.
  std::vector<std::u16string> ListDataNames();
  // The list of that key (or of that name and scope); Empty when the file
  // does not hold it.
  std::unique_ptr<TListData> CreateLD(const std::u16string &aname);
  std::unique_ptr<TListData> CreateLD(const std::u16string &aname, const std::u16string &ascope);

  // Adding to the store: AddListsBegin, SaveList for each list, SaveAll.
  void AddListsBegin();
  // Rewriting the whole store: FullReSaveBegin, SaveList for each list to
  // keep, SaveAll.
  void FullReSaveBegin();
  // Raises EListData when the list would share its file section with
  // another list of the store.
  void SaveList(const TListData &LD);
  void SaveAll();
  // Adds (or replaces) the lists of s, the 8-bit content of a list file.
  int AddListsFromStr(const std::string &s);

private:
  // The index text of the store's file.
  std::u16string StoredNames();
  // Remembers the key's section, raising when another key already has it.
  void ClaimSection(const std::u16string &Key);

  bool fullSave = false;
  std::u16string ffilename;
  std::u16string fnames;
  std::u16string ftmpfilen;
  std::unique_ptr<TStrSaverIni> fsaveIni;
  // Section (upper case) to the key that owns it, for the lists of this save.
  std::map<std::string, std::u16string> fSections;
};
