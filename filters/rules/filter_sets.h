#pragma once
// Filter sets: the filters of one occasion (incoming, outgoing, read,
// replied, selective download, moving-in hooks) as a tree. Each entry is a
// filter of the account's filter store with a nesting level; a filter's
// sub-filters are the entries after it with a deeper level. The set keeps its
// tree in its values (stored identifiers, levels, counters, owner accounts)
// and builds the live tree from them on first use. The filters belong to the
// store, never to the set.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/data_store.h"
#include "filters/engine/filter_conditions.h"
#include "model/account_filters.h"

class TMailFolder;
class TMessageFilter;
class TUser;

struct TFltTreeListRecord {
  TMessageFilter *Item = nullptr;
  std::int32_t Level = 0;
  std::int32_t Counter = 0;
};
using TFltTreeArray = std::vector<TFltTreeListRecord>;

namespace fsetv {
constexpr std::int32_t Name = 1, Count = 203, Genre = 204, FilterID = 200000, Level = 300000, Counter = 400000,
                       OwnerAccount = 500000;
}

class TMsgFilterList : public TStoredDC {
public:
  TMsgFilterList();
  explicit TMsgFilterList(TUser *AUser);
  ~TMsgFilterList() override;
  const char *ClassName() const override { return "TMsgFilterList"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TMsgFilterList>(User); }
  std::uint32_t GetStorageFlags() override { return 256; }

  // Value 1 reads the name of the set's kind.
  std::u16string GetWStr(std::int32_t Idx) override;
  std::string GetAStr(std::int32_t Idx) override;

  int Count();
  TMessageFilter *GetFilter(int Idx);
  std::int32_t GetLevel(int Idx);
  void SetLevel(int Idx, std::int32_t V);
  std::int32_t Genre() { return GetInt(fsetv::Genre); }
  void SetGenre(std::int32_t V) { SetInt(fsetv::Genre, V); }
  int IndexOfFilter(const TMessageFilter *M);
  int IndexOfFilterByUID(const std::u16string &UID);

  int AddFilter(TMessageFilter *M);
  void InsertFilter(int Idx, TMessageFilter *M);
  void AddSubFilter(TMessageFilter *AParent, TMessageFilter *M, bool MakeFirst);
  void AddSubTree(int Idx, TFltTreeArray A, bool MakeFirst);
  int InsertSubTree(int Idx, TFltTreeArray A, bool After);
  TFltTreeArray GetSubTree(int Idx);
  int DropOn(TMessageFilter *ASource, TMessageFilter *ADest);
  void DeleteFilter(TMessageFilter *M, bool DeleteChildren);
  void DeleteFilterAt(int Idx, bool DeleteChildren);

  bool ProcessesFolder(TMailFolder *F);
  TFilterMessageParts MessagePartsRequired(TMailFolder *ASourceFolder);

  bool LoadFromStream(TStream &S) override;
  void SaveToStream(TStream &S) override;
  void Clear() override;
  void Assign(const TObject *O) override;
  // Writes the tree into the values.
  void ArrangeItems();

  // The model's view of the set.
  TAbstractMsgFilterList &ModelView();

  TUser *User = nullptr;

private:
  class TModelView;
  void EnsureTree();
  void ResetTree();
  int IndexOf(const TMessageFilter *M);
  // The end (exclusive) of the subtree of entry Idx.
  int SubTreeEnd(int Idx);
  void Changed() { SetModified(true); }

  TFltTreeArray fItems;
  bool fBuilt = false;
  std::unique_ptr<TModelView> fView;
};

// The name of a kind of filter set (0 orphans, 1 incoming ... 6 moving-in hooks).
std::u16string FilterSetKindName(std::int32_t Genre);
