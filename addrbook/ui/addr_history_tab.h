#pragma once
// The "Addresses" tab of the folder pane: one row per correspondent of the
// address history, with the contact's photo or gender glyph once the address
// books were consulted (a look-up thread per fill), the tab's commands, and
// the notifier that offers or withdraws the tab and refills or repaints it
// when the history changes. The set is made through AddrHistoryTabHooks of
// the folder pane, which this unit fills.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addrbook/addr_history_lookup.h"
#include "foundation/image_lists.h"
#include "msglist/foldertree/folder_sets.h"

class TMailFolder;
class TMailHistory;
class TMailHistoryItem;

// Values of an entry that the tab shows beside its name and dates.
namespace mhv {
constexpr std::int32_t Parked = 4028;
constexpr std::int32_t VFolderUID1 = 4029, VFolderUID2 = 4030, VFolderLinked = 4031;
}  // namespace mhv

class TAddrHistoryTreeItem : public TFolderTreeItem {
public:
  TAddrHistoryTreeItem(TXTVNodes *ANodes, TMailHistoryItem *AItem) : TFolderTreeItem(ANodes), fItem(AItem) {}
  const char *ClassName() const override { return "TAddrHistoryTreeItem"; }

  TMailHistoryItem *Entry() const { return fItem; }
  TObject *DataObject() override;
  std::u16string GetName() override;
  std::int32_t FocusingID() override { return -1; }
  TFldItemDrawFlags DrawFlags() override { return fdfImageDraw; }
  std::uint16_t GetPropertyFlags() override { return 8; }
  int GetHeight(TXTVControl *AView) override;
  int GetImageWidth() override;
  void DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState State) override;
  std::u16string GetWStr(std::int32_t Idx) override;
  std::int32_t GetInt(std::int32_t Idx) override;
  std::int64_t GetInt64(std::int32_t Idx) override;
  bool GetBool(std::int32_t Idx) override;
  void SetBool(std::int32_t Idx, bool V) override;
  void HandleCommand(std::uint32_t Cmd, std::int32_t ARcptID) override;
  // A new message to the correspondent.
  void ProcessDoubleClick() override;
  // Links the entry to the virtual folder of its messages; false when there is none.
  bool LinkVirtualFolder();

  // What the books gave for the entry's address.
  void TakeLookup(TABookLookup Found);
  // The glyph the row shows (its name in the "WorkIcons" set), or empty while
  // the photo stands for the contact.
  std::u16string IconGlyph() const;
  bool HasPhoto() const { return ABPhotoStream.has_value() || ABPhotoImage != nullptr; }

  bool ABChecked = false;
  TAddressItem *ABItem = nullptr;  // only compared: the books own it
  TSex ABGender = sexUnknown;
  std::optional<std::string> ABPhotoStream;
  std::unique_ptr<TBitmap32> ABPhotoImage;

private:
  // The photo decoded and scaled once; the stream is dropped either way.
  const TBitmap32 *PreparedPhoto();
  TMailHistoryItem *fItem;
};

// Work of one look-up thread handed to the pane (message 3169).
class TABookScanOrderApplicant : public TFldTreeApplicant {
public:
  // Only for the handler that asked; each item whose node still shows a row
  // of the same entry takes what the books gave.
  void Apply(TXTVNodes &T, TFldTabHandler *Handler) override;
  const void *CurHandler = nullptr;
  std::vector<TABookScanOrderItem> Items;
};

class TAddrHistoryTab : public TAddrHistoryHandler {
public:
  TAddrHistoryTab();
  ~TAddrHistoryTab() override;
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAddrHistoryTab>(); }

  std::u16string Name() override;
  std::u16string DisplayName() override;
  std::u16string Handle() override { return u"ADDRS"; }
  std::int32_t Tag() override { return 4; }
  std::int32_t GetDefaultPopupIndex() override { return 12; }
  // Offered while the history has entries.
  bool HasItems() override;
  bool CanDrop(TXTVNodes &, std::int32_t, std::int32_t, bool) override { return false; }
  TFolderMoveDirections CanMove(TXTVNodes &, std::int32_t) override { return 0; }
  bool MoveItem(TXTVNodes &, std::int32_t, TFolderMoveDirection, std::int32_t) override { return false; }
  std::vector<std::int32_t> GetAvailableColumns() override { return {1, 24, 2, 3, 22, 23, 27, 28}; }
  void SetDefaultColumns(TXTVColumns &T) override;
  std::unique_ptr<TFldTabNotifier> CreateNotificator() override;
  void Activated(TPropertyCollection *PropCol) override;
  void Deactivated(TPropertyCollection *PropCol) override;
  void ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol, TPropertyCollection *MPropCol) override;
  // Rows for every entry, sorted by the set's keys, then a look-up thread over them.
  void FillFolders(TXTVNodes &T, std::int32_t ARcptID) override;
  // The row's commands, then emptying and purging the history and its settings.
  void HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID) override;

  // Look-up threads still running (tests wait for them).
  std::size_t RunningLookups();
  // Tells every look-up thread to stop and waits for them.
  void StopLookups();

private:
  struct TLookup {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Stop, Done;
  };
  std::vector<std::unique_ptr<TLookup>> fLookups;
};

// Subscribes a pane to the history: the tab is offered or withdrawn when the
// history gains its first entry or loses its last (message 3164), the active
// tab is refilled on other changes (3051) and repainted when an entry's shown
// values changed (3165). Registering again first drops the earlier
// subscriptions, and the subscriptions end with the notifier.
class TFldTabAddrHistoryNotifier : public TFldTabNotifier {
public:
  ~TFldTabAddrHistoryNotifier() override;
  void RegisterNotificators(TObject *AFrame) override;
  void UnregisterNotificators() override;
  void TabChanged(TFldTabHandler *New, TFldTabHandler *Old) override;

  std::atomic<bool> HadItems{false};
  std::int32_t ICID = -1, CID = -1;

private:
  void HistoryChanged();
  void HistoryItemChanged();
  TMailHistory *fStore = nullptr;
  std::atomic<bool> fHistoryActive{false};
  std::atomic<HWND> fWnd{0};
};

// What the tab's rows ask of the program's other windows, filled by the main
// window: the message finder searching the messages from or to an address,
// and the virtual folder of the root account that gathers the messages
// exchanged with an address (the one made for it before, else a new one
// named Name), nullptr when there can be none.
struct TAddrHistoryRowHooks {
  std::function<void(const std::u16string &Address)> SearchMessages;
  std::function<TMailFolder *(const std::u16string &Address, const std::u16string &Name)> AddressVirtualFolder;
};
TAddrHistoryRowHooks &AddrHistoryRowHooks();

// Every look-up thread of every tab is told to stop and waited for (before
// the address books are freed).
void StopAddressHistoryLookups();
// Every pane's tabs again, and its history notifiers subscribed anew (after
// the preferences or a restore).
void RefreshAddressHistoryTabs();
// Every pane whose active tab is the history is refilled now (its rows show
// entries that a removal may have freed).
void RefillAddressHistoryTabs();
