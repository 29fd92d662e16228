#include "config/config_db_merge.h"

#include <vector>

#include "config/config_db.h"
#include "config/config_db_services.h"
#include "foundation/report_except.h"
#include "foundation/locks.h"

namespace {

// The kinds of which a database holds one item at most.
bool IsSingleKind(std::uint32_t ClassID) {
  switch (ClassID) {
    case 0x0000:  // the profile block
    case 0x2000:  // confirmations
    case 0x2100:  // miscellaneous options
    case 0x2300:  // the speller's settings
    case 0x2400:  // folder sets
    case 0x2600:  // the mark of converted message-list tabs
    case 0x2800:  // tag colours
      return true;
    default: return false;
  }
}

// Whether the kind has a key that names one item of it: its counterpart is
// then found by that key only.
bool IsKeyedKind(std::uint32_t ClassID) {
  return ClassID == 0x0200 || ClassID == 0x1400 || ClassID == 0x1600 || ClassID == 0x2500 || ClassID == 0x2700;
}

// Whether Item, of a keyed kind, carries its key (a view mode may have none yet).
bool HasKey(TStoredConfigItem &Item) {
  switch (Item.GetClassID()) {
    case 0x0200: return !static_cast<TRFCHeader &>(Item).Name().empty();
    case 0x1400: return !static_cast<TViewMode &>(Item).StoredUniqueID().empty();
    case 0x1600: return !static_cast<TCardFileLink &>(Item).Name().empty();
    case 0x2500: return true;
    case 0x2700: return !static_cast<TTagLabel &>(Item).Name().empty();
    default: return false;
  }
}

// True when A and B are the same item of a keyed kind.
bool SameKey(TStoredConfigItem &A, TStoredConfigItem &B) {
  switch (A.GetClassID()) {
    case 0x0200: return static_cast<TRFCHeader &>(A).Name() == static_cast<TRFCHeader &>(B).Name();
    case 0x1400: {
      // A view mode without an identifier matches none.
      const std::string id = static_cast<TViewMode &>(A).StoredUniqueID();
      return !id.empty() && id == static_cast<TViewMode &>(B).StoredUniqueID();
    }
    case 0x1600: return static_cast<TCardFileLink &>(A).Name() == static_cast<TCardFileLink &>(B).Name();
    case 0x2500: return static_cast<TMessageListTab &>(B).EqualFolderTab(&static_cast<TMessageListTab &>(A));
    case 0x2700: return static_cast<TTagLabel &>(A).Name() == static_cast<TTagLabel &>(B).Name();
    default: return false;
  }
}

std::vector<TStoredConfigItem *> ItemsOf(TConfigDB &DB) {
  std::vector<TStoredConfigItem *> out;
  for (int i = 0, n = DB.StoredItemCount(); i < n; ++i)
    if (auto *item = dynamic_cast<TStoredConfigItem *>(DB.GetStoredItem(i))) out.push_back(item);
  return out;
}

}  // namespace

TConfigDBMergeResult MergeConfigDBKeepingOwn(TConfigDB &Target, TConfigDB &Source) {
  TConfigDBMergeResult result;
  result.Read = true;
  const std::vector<TStoredConfigItem *> own = ItemsOf(Target);
  auto holdsKind = [&own](std::uint32_t ClassID) {
    for (TStoredConfigItem *o : own)
      if (o->GetClassID() == ClassID) return true;
    return false;
  };
  for (TStoredConfigItem *src : ItemsOf(Source)) {
    const std::uint32_t kind = src->GetClassID();
    const bool keyed = IsKeyedKind(kind) && HasKey(*src);
    TStoredConfigItem *counterpart = nullptr;
    for (TStoredConfigItem *o : own) {
      if (o->GetClassID() != kind) continue;
      if (IsSingleKind(kind) || (keyed && SameKey(*src, *o))) {
        counterpart = o;
        break;
      }
    }
    if (counterpart) {
      // The installation's values stay; those it never had come from the source.
      std::vector<std::int32_t> missing;
      for (int i = 0, n = src->SlotCount(); i < n; ++i) {
        const std::int32_t id = src->GetIdxByN(i);
        if (!counterpart->HasIndex(id)) missing.push_back(id);
      }
      if (missing.empty()) continue;
      counterpart->CopyFrom(src, missing);
      counterpart->SetModified(true);
      Target.UpdateItem(counterpart);
      ++result.Completed;
      continue;
    }
    // An item without a key comes in only where its kind is missing.
    if (!IsSingleKind(kind) && !keyed && holdsKind(kind)) continue;
    std::unique_ptr<TDataContainer> copy = src->Clone();
    auto *clone = dynamic_cast<TStoredDC *>(copy.get());
    if (!clone) continue;
    clone->StoredID = DCS_NO_ID;
    clone->Storage = nullptr;
    Target.UpdateItem(clone);  // the store keeps a copy of its own
    ++result.Added;
  }
  return result;
}

TConfigDBMergeResult MergeConfigDBFileKeepingOwn(const std::u16string &FileName) {
  TConfigDBMergeResult result;
  try {
    std::unique_ptr<TConfigDB> source = CreateConfigDB(FileName);
    if (!source || source->DamageFound() == dcsUnreadable) {
      WriteExLog(u"Config", u"ConfigDB.Merge: " + FileName + u" is no configuration database");
      return result;
    }
    result = MergeConfigDBKeepingOwn(*GetConfigDB(), *source);
    if (source->DamageFound() != dcsIntact) result.Read = false;
    if (result.Added + result.Completed > 0)
      if (const HWND wnd = ConfigDBNeighbours().MainWindowHandle(); wnd != 0) PostMessageSafe(wnd, 3071, 0x22, 0);
  } catch (const std::exception &e) {
    WriteExLog(u"Config", u"ConfigDB.Merge", &e);
    result.Read = false;
  }
  return result;
}
