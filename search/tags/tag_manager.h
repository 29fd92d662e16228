#pragma once
// Tags: the one table of every tag name the program met (TTagManager), each
// known by a small index that the rest of the program uses in place of the
// name, with its display settings from the tag labels of the configuration,
// its use statistics (the statistics file) and the menu of the most used tags;
// and the parsed tags of one message (TTagList), read from and written as tag
// text. Tag indices live as long as the process and are never stored.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "filters/msgactions/tag_lists.h"
#include "foundation/canvas.h"
#include "foundation/date_time.h"
#include "foundation/locks.h"
#include "model/message_record.h"

// The data of one tag.
struct TTagInfo {
  std::u16string Name;       // as first met, trimmed
  std::u16string UpperName;  // Name upper-cased
  std::uint32_t UCrc = 0;    // hash of UpperName: the tag's identity
  std::int32_t Index = 0;    // position in the table, never reused
  double UseCount = 0;
  TFileTime StartDate = 0, LastDate = 0;  // local times of the first and last counted use; 0 never
  bool Deleted = false;
  // The display settings copied from the tag's label (GotConfig: copied).
  bool GotConfig = false;
  TColor Color = 0x20000000u, FontColor = 0x20000000u;
  bool UseColorGroup = false, ColorGroupOverrides = false;
  std::uint32_t ColorGroupID = 0;
};

class TTagManager {
public:
  // An empty table (the empty tag at index 0), then the statistics file.
  TTagManager();
  // Saves the statistics when they changed.
  ~TTagManager();
  TTagManager(const TTagManager &) = delete;
  TTagManager &operator=(const TTagManager &) = delete;

  // The index of a name (blanks around it trimmed, case ignored); 0 for an
  // empty name, and for an unknown one unless AutoCreate.
  std::int32_t GetTagIndex(const std::u16string &ATag, bool AutoCreate);
  // The tag's name; empty for an index out of range.
  std::u16string GetTagName(std::int32_t Index);
  std::int32_t Count();
  // Every tag not deleted, from index 1: (index, name, uses).
  void EnumTags(const std::function<void(std::int32_t, const std::u16string &, double)> &Proc);
  // The menu tags in menu order (at most 15), each with its index.
  std::vector<std::pair<std::u16string, std::int32_t>> GetMenuTags();
  // One use of each index counted now.
  void NotifyTagUse(const std::vector<std::int32_t> &ATags);
  // Removes the named tags (one a line); a later lookup makes a new tag.
  void RemoveTags(const std::u16string &ATags);
  // The user changed tag settings: statistics saved, font and labels read
  // again; UpdateTagDisplay also has the message lists redrawn.
  void SettingsChanged(bool UpdateTagDisplay);

  // The tag's colour group (its label's): AGroup and Force always written.
  bool HasColorGroup(std::int32_t Index, std::uint32_t &AGroup, bool &Force);
  // The tag's own colours; false when it has none (0x20000000 keeps the default).
  bool HasSpecialColor(std::int32_t Index, TColor &TextColor, TColor &BKColor);
  // The colours of a tag drawn in style step Idx (0 or 1).
  void GetTagColors(int Idx, std::int32_t ATagIndex, TColor &TextColor, TColor &BKColor);
  // Prepares the canvas for the next tag of a row: Step < 0 first sets the
  // tag font; the styles alternate 0, 1, 0 ...; the pen is an 80 % mix.
  void SetupCanvas(TCanvas &C, std::int32_t TagIndex, int &Step, std::u16string &Tag, TColor &TextColor,
                   TColor &BKColor);
  // The tag font and its height + 2 (after the display settings are read).
  TCanvasFont TagFont();
  int MinRowHeight(TTextMeasurer &Measurer);

  // Statistics, as the manager's life reads and writes them.
  void LoadStatistics();
  void SaveStatistics();

private:
  void LoadConfig(TTagInfo &T);
  void LoadTagDisplay();
  void UpdateMenuTags();
  TTagInfo *Info(std::int32_t Index);

  TPellamCriticalSection CS{u"TagManager"};
  std::vector<std::unique_ptr<TTagInfo>> fTags;
  std::unordered_map<std::uint32_t, std::int32_t> fTagHash;  // name hash to index, deleted tags out
  std::vector<TTagInfo *> fCurMenuTags;
  bool fHasMenu = false;
  bool fStatModified = false;
  bool fGotDisplay = false;
  TCanvasFont fFont;
  TColor fTextColors[2] = {0xFFFFFFu, 0x000000u};
  TColor fBKColors[2] = {0xF0CAA6u, 0xC0DCC0u};
};

// The process's manager (InitTagmanager makes it, DoneTagmanager frees it);
// nullptr outside that time.
TTagManager *TagManager();
void InitTagManager();
void DoneTagManager();

// The tag names of a tag text, in order, decoded; values after "=" are skipped.
std::vector<std::u16string> TagTokens(const std::u16string &T);

// One entry of a tag list.
struct TTagVRec {
  std::int32_t TagIndex = 0;
  bool Changed = false;  // added by AddTags
  std::int32_t ValueIndex = -1;
};

// The parsed tags of one message, in order; the same tag may occur twice.
// Reference counted: the creator holds it at 0 and frees it, or IncUse hands
// it to holders, the last DecUse freeing it.
class TTagList : public TMessageTags, public ITagList {
public:
  explicit TTagList(const std::u16string &ATags = {});
  ~TTagList() override;

  // Parses tag text and appends its entries.
  void AddText(const std::u16string &AText);
  // The names joined by "; ".
  std::u16string Text() const override;
  void Assign(const TTagList &O) { fValues = O.fValues; }
  void Clear() { fValues.clear(); }
  int Count() const override { return static_cast<int>(fValues.size()); }
  std::int32_t GetTag(int Index) const;
  std::u16string GetTagName(int Index) const;
  std::vector<std::int32_t> GetTagIndexes() const;
  bool HasTag(std::int32_t ATag) const;
  // Any (AllOF: all) of the indices; false for an empty array.
  bool HasTags(const std::vector<std::int32_t> &ATags, bool AllOF) const;
  // Merges in the tags of L not yet present; true when the list changed.
  bool AddTags(const TTagList &L);
  // Takes out every entry whose tag is in L; true when one went.
  bool ClearTags(const TTagList &L);
  // The colour group the tags give a message.
  bool FindColorGroup(std::uint32_t &AGroupID, bool &AOverride) override;

  void IncUse() override { fUseCount.fetch_add(1); }
  void DecUse() override;
  int UseCount() const { return fUseCount.load(); }

  // ITagList, for the tag actions.
  bool AddTags(const ITagList &Other) override;
  bool RemoveTags(const ITagList &Other) override;

  const std::vector<TTagVRec> &Values() const { return fValues; }

private:
  std::vector<TTagVRec> fValues;
  std::atomic<std::int32_t> fUseCount{0};
};
