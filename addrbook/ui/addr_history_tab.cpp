/*
 * Shows the address history as a tab of the folder tree, one row per correspondent, and carries
 * out the commands on its rows. A fill copies the list of entries under the history's lock, builds
 * the rows and starts a thread that looks the addresses up in the address books. The thread
 * doesn't touch the rows: its results are posted to the pane's window as an applicant, which puts
 * them into rows that still show the same entries. Changes to an entry are stored under the same
 * lock, and the history's notifiers then post repaints or refills to the panes. Look-ups have to
 * be stopped and joined before the address books go.
 */
#include "addrbook/ui/addr_history_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <map>
#include <mutex>

#include "addrbook/addr_window_data.h"
#include "addrbook/contact_photos.h"
#include "addrbook/mail_history.h"
#include "addrbook/ui/addr_history_dialogs.h"
#include "addrbook/ui/addr_history_scanner.h"
#include "composer/editor_calls.h"
#include "config/workplace_settings.h"
#include "foundation/date_time.h"
#include "foundation/hook_tables.h"
#include "foundation/main_requests.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "model/account.h"
#include "model/folder.h"
#include "model/model_services.h"
#include "msglist/foldertree/folder_tree_fillers.h"
#include "msglist/foldertree/folder_tree_pane.h"
#include "msglist/holders/address_history.h"
#include "msglist/pane/address_helpers.h"
#include "platform/message_loop.h"
#include "uidef/model/collections.h"
#include "uidef/model/ident_cache.h"
#include "widgets/treeview/draw_helpers.h"

namespace {

// Commands travel as registered numbers, so names are turned into numbers before they are compared
// or used as properties.
std::uint32_t Ident(const char16_t *Name) { return IdentCache().RegisterString(Name); }

// Preferences page of the address history (request 24).
constexpr WPARAM kPreferencesRequest = 24;
constexpr LPARAM kAddrHistoryPage = 21;
// The main window's request that opens the set-up wizard on its own, without the IMAP page.
constexpr WPARAM kAddrHistorySetupRequest = 46;
// The photo of a row is scaled into this box; a row with one is at least kPhotoRowHeight high.
constexpr int kPhotoWidth = 25, kPhotoHeight = 30, kPhotoRowHeight = 32;

const char16_t *const kTabCommands[] = {u"AddrHstUnlinkVFolder", u"AddrHistoryVirtualFolder",
                                        u"AddrHstSearchMessages", u"AddrHstToAddressBook",
                                        u"AddrHstNewMsg",          u"AddrHstDontTrack",
                                        u"AddrHstRescan"};
// On follows from a focused entry, and unlinking also needs a linked virtual folder. With On true
// and Linked false, six of the seven commands are enabled and AddrHstUnlinkVFolder stays off.
void EnableTabCommands(TPropertyCollection *PropCol, bool On, bool Linked) {
  if (!PropCol) return;
  for (const char16_t *c : kTabCommands) {
    bool on = On;
    if (std::u16string(c) == u"AddrHstUnlinkVFolder") on = on && Linked;
    PropCol->EnableProperty(Ident(c), on);
  }
}

// The general folder commands have no meaning for a correspondent, so the tab turns them off when
// it is activated and on again when it is left. The first group is enabled or disabled, while the
// four move commands are shown or hidden.
void ShowFolderCommands(TPropertyCollection *PropCol, bool On) {
  if (!PropCol) return;
  for (const char16_t *c : {u"FolderNew", u"FolderCommonNew", u"FolderDelete", u"FolderEmpty", u"FolderAction",
                            u"FolderMarkRead"})
    PropCol->EnableProperty(Ident(c), On);
  PropCol->ShowProperties({Ident(u"FolderTreeMoveDown"), Ident(u"FolderTreeMoveOut"), Ident(u"FolderTreeMoveUp"),
                           Ident(u"FolderTreeMoveIn")},
                          On);
}

// The glyphs of the rows, taken once from the "WorkIcons" set (none without a glyph manager).
const TBitmap32 *WorkGlyph(const std::u16string &Name) {
  static std::map<std::u16string, std::unique_ptr<TBitmap32>> glyphs;
  auto it = glyphs.find(Name);
  // A null result is kept too, so a glyph that could not be made isn't asked for again. The map
  // has no lock of its own.
  if (it == glyphs.end()) {
    // Copying the characters one by one is right for ASCII names only, which is what the callers
    // here pass. The glyph is then found by a checksum that ignores case.
    std::string ansi(Name.begin(), Name.end());
    it = glyphs.emplace(Name, GM_CreateGlyphBitmap(Crc32OfAnsiCI(ansi), u"WorkIcons", true)).first;
  }
  return it->second.get();
}

// The offset never goes below zero: a bitmap larger than the cell starts at its top left corner
// instead of outside it. A photo 25 wide in a cell 40 wide starts at (40 - 25) / 2 = 7.
void DrawCentred(TCanvas &Canvas, const TRect &R, const TBitmap32 &B) {
  const int x = R.Left + std::max(0, (R.Width() - B.Width()) / 2);
  const int y = R.Top + std::max(0, (R.Height() - B.Height()) / 2);
  Canvas.DrawBitmap(x, y, B, 255);
}

// Empty for a time of 0 or one that converts to a zero date, so that an entry without such a mail
// shows a blank cell and not a meaningless date.
std::u16string DisplayDate(TFileTime FT) {
  if (FT == 0) return {};
  const TDateTime dt = FileTimeToDateTime(FT);
  if (dt == 0.0) return {};
  return SystemTimeToDashDateW(DateTimeToSysTime(dt)) + u" " + TimeToHhmmW(false, dt);
}

// The entry's name, read under the history's lock (the look-up thread renames entries).
std::u16string EntryName(TMailHistoryItem *E) {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  return E->Name();
}

// Changes nothing when no history is open. The notification goes out under the lock, which works
// because the notifiers registered here only post messages and don't wait for the main thread.
void StoreEntry(TMailHistoryItem *E) {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  if (TMailHistory *H = MailHistoryIfOpen()) {
    H->UpdateItem(E);
    H->NotifyItemChange();
  }
}

// Null for no node (0 or below) and for a row of another kind, so callers need just one check.
TAddrHistoryTreeItem *HistoryRow(TXTVNodes &T, std::int32_t Node) {
  return Node > 0 ? dynamic_cast<TAddrHistoryTreeItem *>(T.GetData(Node)) : nullptr;
}

// A photo arriving with a look-up makes its row higher, so the cached heights have to go before
// the repaint.
void RowsChanged(TXTVNodes &T) {
  T.InvalidateHeights();
  if (TXTVControl *v = T.View()) v->Invalidate();
}

// The editor's answer to "add to the address book": on OK the pane's
// selected row is looked up again.
class TLookupAgainCtrl : public TAddAddressCtrl {
public:
  explicit TLookupAgainCtrl(std::int32_t ARcptID) : fRcptID(ARcptID) {}
  bool AutoKill() override { return true; }
  void OnOK(TAddressEditorResult *) override {
    // The pane is found by its number only when the editor answers, as it may have been closed
    // while the editor was open. The row is taken from the selection at that moment.
    TFolderTreePane *P = FolderFrameByID(fRcptID);
    TAddrWindowData *data = AddrWindow();
    if (!P || !data) return;
    if (TAddrHistoryTreeItem *row = HistoryRow(P->Nodes(), P->Nodes().SelectedItem())) {
      const std::u16string mail = row->Entry()->EMail();
      row->TakeLookup(LookUpHistoryContact(*data, mail));
      RowsChanged(P->Nodes());
    }
  }

private:
  std::int32_t fRcptID;
};

void OpenEditorTo(TMailHistoryItem *E) {
  auto call = std::make_unique<TMsgEditorCall>();
  std::u16string to;
  {
    // The lock covers only the copying of the address. It is released before the call is posted,
    // so the editor isn't started with the history locked.
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    to = E->ToAddr();
  }
  call->SetField(u"TO", to);
  PostMsgEditorCall(std::move(call));
}

// The tabs made in this process (main thread), so that their look-ups end before the books go.
std::vector<TAddrHistoryTab *> &LiveTabs() {
  // Never freed: tabs kept by other static objects go at the program's exit
  // after this list would have (a lost display ends the program through exit()).
  static auto *tabs = new std::vector<TAddrHistoryTab *>;
  return *tabs;
}

// Runs at program start to make this tab available through the hook table. The variable exists
// only for that effect.
[[maybe_unused]] const bool gHooked = [] {
  AddrHistoryTabHooks().MakeHandler = [] { return std::make_unique<TAddrHistoryTab>(); };
  return true;
}();

}  // namespace

// ---- the rows ---------------------------------------------------------------------------------

TObject *TAddrHistoryTreeItem::DataObject() { return fItem; }

std::u16string TAddrHistoryTreeItem::GetName() { return EntryName(fItem); }

// The envelope stands until a look-up has found a contact. An empty name means that the photo
// takes the glyph's place, and DrawImage relies on this.
std::u16string TAddrHistoryTreeItem::IconGlyph() const {
  if (!ABChecked || !ABItem) return u"Email";
  if (HasPhoto()) return {};
  switch (ABGender) {
    case sexMale: return u"acMale";
    case sexFemale: return u"acFemale";
    default: return u"acUnknownSex";
  }
}

// Decodes the photo at the first drawing instead of during the fill. The stream is dropped whether
// or not decoding worked, so bad data is tried just once and leaves the image null.
const TBitmap32 *TAddrHistoryTreeItem::PreparedPhoto() {
  if (ABPhotoStream) {
    TBitmap32 decoded(0, 0);
    if (DecodePhoto(*ABPhotoStream, TPhotoFormat::Jpeg, decoded) && decoded.Width() >= 1)
      ABPhotoImage = std::make_unique<TBitmap32>(FitPhoto(decoded, kPhotoWidth, kPhotoHeight, clWindow));
    ABPhotoStream.reset();
  }
  return ABPhotoImage.get();
}

void TAddrHistoryTreeItem::DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState) {
  const std::u16string glyph = IconGlyph();
  // When the photo turns out to be unreadable, both the name and the photo are empty, and the
  // drawing falls back to the glyph for an unknown sex.
  const TBitmap32 *photo = glyph.empty() ? PreparedPhoto() : nullptr;
  if (photo) {
    DrawCentred(Canvas, R, *photo);
  } else if (const TBitmap32 *g = WorkGlyph(glyph.empty() ? u"acUnknownSex" : glyph)) {
    DrawCentred(Canvas, R, *g);
  }
}

// The largest of the default height, the glyph with 2 pixels to spare and, with a photo, 32. With
// a default of 20 and a glyph of 16 a row is 20 high, or 32 with a photo.
int TAddrHistoryTreeItem::GetHeight(TXTVControl *) {
  int h = DefaultFolderRowHeight();
  if (const TBitmap32 *g = WorkGlyph(u"acMale")) h = std::max(h, g->Height() + 2);
  if (HasPhoto()) h = std::max(h, kPhotoRowHeight);
  return h;
}

// A photo not yet decoded reserves the full box, as its real width isn't known. With a glyph 16
// wide that gives 25 + 2 = 27, and once decoded to a width of 20 it gives 22. Without the glyph
// there is no image column at all.
int TAddrHistoryTreeItem::GetImageWidth() {
  const TBitmap32 *g = WorkGlyph(u"acMale");
  if (!g) return 0;
  if (ABPhotoImage) return std::max(g->Width(), ABPhotoImage->Width()) + 2;
  if (ABPhotoStream) return std::max(g->Width(), kPhotoWidth) + 2;
  return g->Width() + 2;
}

// The numbers are the column indexes from SetDefaultColumns. Column 1 falls back to the address,
// so an entry without a name still has a readable row.
std::u16string TAddrHistoryTreeItem::GetWStr(std::int32_t Idx) {
  switch (Idx) {
    case 1: {
      const std::u16string name = EntryName(fItem);
      return name.empty() ? fItem->EMail() : name;
    }
    case 24: return fItem->EMail();
    // The counts of a linked virtual folder; no folder is linked by this program.
    case 2:
    case 29:
    case 3:
    case 30: return {};
    case 22: return DisplayDate(fItem->WLastReceived());
    case 23: return DisplayDate(fItem->WLastSent());
    case 31: return FormatW(u"%d", {TDataContainer::GetInt(31)});
    default: return TDataContainer::GetWStr(Idx);
  }
}

// Flags are answered as 1 or 0. The indexes grouped below give a fixed 0 and don't reach the base
// class.
std::int32_t TAddrHistoryTreeItem::GetInt(std::int32_t Idx) {
  switch (Idx) {
    case 27: return fItem->Parked() ? 1 : 0;
    case 28: return fItem->GetBool(mhv::VFolderLinked) ? 1 : 0;
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 29:
    case 60:
    case 61:
    case 3: return 0;
    default: return TDataContainer::GetInt(Idx);
  }
}

// Gives the raw file times behind the dates that GetWStr formats. All other indexes go straight to
// the entry, not to the base class as in GetInt and GetBool.
std::int64_t TAddrHistoryTreeItem::GetInt64(std::int32_t Idx) {
  if (Idx == 22) return fItem->WLastReceived();
  if (Idx == 23) return fItem->WLastSent();
  return fItem->GetInt64(Idx);
}

bool TAddrHistoryTreeItem::GetBool(std::int32_t Idx) {
  if (Idx == 27) return fItem->Parked();
  if (Idx == 28) return fItem->GetBool(mhv::VFolderLinked);
  return TDataContainer::GetBool(Idx);
}

// Index 27 is the parked flag and 28 the link to a virtual folder. Setting 28 to the value it
// already has changes no field, but the entry is still stored.
void TAddrHistoryTreeItem::SetBool(std::int32_t Idx, bool V) {
  if (Idx == 27) {
    fItem->SetParked(V);
  } else if (Idx == 28 && V != fItem->GetBool(mhv::VFolderLinked)) {
    if (V) {
      // Linking sets the flag only if a folder was really made, and stores the entry itself, so
      // the common store at the end is skipped.
      LinkVirtualFolder();
      return;
    }
    // The flag and both halves of the folder's id are cleared together, so an unlinked entry keeps
    // no trace of its old folder.
    fItem->SetBool(mhv::VFolderLinked, false);
    fItem->SetInt64(mhv::VFolderUID1, 0);
    fItem->SetInt64(mhv::VFolderUID2, 0);
  } else if (Idx != 28) {
    TDataContainer::SetBool(Idx, V);
  }
  StoreEntry(fItem);
}

// The folder comes from a hook that may not be set. Without a folder the entry stays as it was and
// the result is false. The entry keeps the folder's two ids, not its pointer.
bool TAddrHistoryTreeItem::LinkVirtualFolder() {
  auto &make = AddrHistoryRowHooks().AddressVirtualFolder;
  TMailFolder *V = make ? make(fItem->EMail(), EntryName(fItem)) : nullptr;
  if (!V) return false;
  fItem->SetBool(mhv::VFolderLinked, true);
  fItem->SetInt64(mhv::VFolderUID1, V->UID1());
  fItem->SetInt64(mhv::VFolderUID2, V->UID2());
  StoreEntry(fItem);
  return true;
}

void TAddrHistoryTreeItem::HandleCommand(std::uint32_t Cmd, std::int32_t ARcptID) {
  if (Cmd == Ident(u"AddrHistoryVirtualFolder")) {
    LinkVirtualFolder();
  } else if (Cmd == Ident(u"AddrHstUnlinkVFolder")) {
    // SetBool also clears the ids and stores the entry. An entry that isn't linked is left alone,
    // which spares a needless store.
    if (fItem->GetBool(mhv::VFolderLinked)) SetBool(28, false);
  } else if (Cmd == Ident(u"CopyAddrsToClipBrd")) {
    std::u16string text;
    if (fNodes)
      fNodes->ForEachVisible([&text](TObject *, std::int32_t, TObject *D, bool &) {
        if (auto *row = dynamic_cast<TAddrHistoryTreeItem *>(D)) {
          const std::u16string mail = row->Entry()->EMail();
          const std::u16string name = EntryName(row->Entry());
          text += (name.empty() ? mail : name) + u"\t" + mail + u"\r\n";
        }
      });
    if (QClipboard *c = QGuiApplication::clipboard()) c->setText(QString::fromStdU16String(text));
  } else if (Cmd == Ident(u"AddrHstToAddressBook")) {
    // The editor frees the answer object once it answered; without the books there is no editor.
    if (!AddrWindow()) return;
    const std::u16string text = EntryName(fItem) + u" <" + fItem->EMail() + u">";
    MsgListAddressBookHooks().AddAddressInteractiveEx(text, new TLookupAgainCtrl(ARcptID), nullptr, u"");
  } else if (Cmd == Ident(u"AddrHstDontTrack")) {
    // Refilling the tabs may replace the rows, this one included, so nothing may use the row after
    // this call.
    if (RemoveFromAddressHistory(fItem->EMail(), nullptr)) RefillAddressHistoryTabs();
  } else if (Cmd == Ident(u"AddrHstNewMsg")) {
    OpenEditorTo(fItem);
  } else if (Cmd == Ident(u"AddrHstSearchMessages")) {
    if (auto &search = AddrHistoryRowHooks().SearchMessages) search(fItem->EMail());
  } else if (Cmd == Ident(u"AddrHstRescan")) {
    // A new scan of the folders for correspondents, which the wizard adds to the history.
    ShowAddrHistoryScanner(QApplication::activeWindow(), true, true, false);
  }
}

void TAddrHistoryTreeItem::ProcessDoubleClick() { OpenEditorTo(fItem); }

// Also called with nothing found: the row then counts as checked but has no contact, sex or photo.
// The old decoded image goes first, so that the next drawing decodes the new stream and not the
// photo of an earlier look-up shows.
void TAddrHistoryTreeItem::TakeLookup(TABookLookup Found) {
  ABChecked = true;
  ABItem = Found.Contact;
  ABGender = Found.Contact ? Found.Gender : sexUnknown;
  ABPhotoImage.reset();
  ABPhotoStream = Found.Contact ? std::move(Found.Photo) : std::nullopt;
}

void TABookScanOrderApplicant::Apply(TXTVNodes &T, TFldTabHandler *Handler) {
  // The handler is only compared, never used. If the user has switched to another tab since the
  // look-up began, the results are dropped.
  if (Handler != CurHandler) return;
  bool any = false;
  for (TABookScanOrderItem &it : Items) {
    TAddrHistoryTreeItem *row = HistoryRow(T, it.Node);
    // A refill may have given the node to another entry in the meantime. If node 5 was Ann when
    // the look-up began and is Bob now, Ann's result is skipped and Bob's row isn't touched.
    if (!row || row->Entry() != it.Item) continue;
    row->TakeLookup(std::move(it.Found));
    any = true;
  }
  if (any) RowsChanged(T);
}

// ---- the tab ----------------------------------------------------------------------------------

TAddrHistoryTab::TAddrHistoryTab() {
  // Rows are sorted by column 1, the name, to begin with.
  SetSorting({1});
  LiveTabs().push_back(this);
}

TAddrHistoryTab::~TAddrHistoryTab() {
  // Joins the threads before the fields go: destroying a std::thread that is still joinable ends
  // the program.
  StopLookups();
  std::erase(LiveTabs(), this);
}

PL_HOOK_TABLE(TAddrHistoryRowHooks, AddrHistoryRowHooks)

void StopAddressHistoryLookups() {
  for (TAddrHistoryTab *T : LiveTabs()) T->StopLookups();
}

std::u16string TAddrHistoryTab::Name() { return GetLngString(2810); }
std::u16string TAddrHistoryTab::DisplayName() { return GetLngString(2865); }

bool TAddrHistoryTab::HasItems() {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  return GetMailHistory()->HasItems();
}

// Each pair is a column index and its width: name, parked flag, address, last received and last
// sent.
void TAddrHistoryTab::SetDefaultColumns(TXTVColumns &T) {
  SetColumns(T, {{1, 180}, {27, 40}, {24, 180}, {22, 80}, {23, 80}});
}

std::unique_ptr<TFldTabNotifier> TAddrHistoryTab::CreateNotificator() {
  return std::make_unique<TFldTabAddrHistoryNotifier>();
}

void TAddrHistoryTab::Activated(TPropertyCollection *PropCol) {
  TAddrHistoryHandler::Activated(PropCol);
  // The row commands stay off until ItemFocused reports an entry.
  EnableTabCommands(PropCol, false, false);
  ShowFolderCommands(PropCol, false);
}

void TAddrHistoryTab::Deactivated(TPropertyCollection *PropCol) {
  TAddrHistoryHandler::Deactivated(PropCol);
  EnableTabCommands(PropCol, false, false);
  ShowFolderCommands(PropCol, true);
}

void TAddrHistoryTab::ItemFocused(TFolderTreeItem *AItem, TPropertyCollection *PropCol,
                                  TPropertyCollection *MPropCol) {
  TAddrHistoryHandler::ItemFocused(AItem, PropCol, MPropCol);
  // Rows hand out their entry as data object. With no row, or one without an entry, all the row
  // commands are disabled.
  auto *E = AItem ? dynamic_cast<TMailHistoryItem *>(AItem->DataObject()) : nullptr;
  EnableTabCommands(PropCol, E != nullptr, E && E->GetBool(mhv::VFolderLinked));
}

void TAddrHistoryTab::FillFolders(TXTVNodes &T, std::int32_t ARcptID) {
  // Once a run, while the set-up is pending: its wizard, left open on its own.
  static bool setupOffered = false;
  if (!setupOffered && WorkplaceSettings().AddressHistoryInvite) {
    setupOffered = true;
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kAddrHistorySetupRequest, 0);
  }
  // The selection is remembered by its entry and not by its node, because the nodes are made anew
  // below. The filler finds the entry's new node for it.
  TObject *remembered = nullptr;
  if (TFolderTreeItem *sel = dynamic_cast<TFolderTreeItem *>(T.GetData(T.SelectedItem())))
    remembered = sel->DataObject();
  std::vector<TMailHistoryItem *> entries;
  {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    // Works on a copy of the list, so the lock needn't be held while the rows are built and
    // sorted.
    entries = GetMailHistory()->GetAddrList();
  }
  T.BeginUpdate();
  Clear(T);
  std::vector<TFolderTreeItem *> rows;
  rows.reserve(entries.size());
  for (TMailHistoryItem *E : entries) rows.push_back(new TAddrHistoryTreeItem(&T, E));
  SortFolderItems(rows, Sorting());
  TStdFolderListFiller filler(rows, remembered, 0);
  T.AddNodes(0, -1, filler.Callback());
  T.EndUpdate();
  if (filler.SNode > 0) T.SetSelectedItem(filler.SNode);
  if (rows.empty()) return;

  // The look-up of this fill; results of older ones still reach the rows
  // that show the same entries.
  const HWND wnd = FolderTreeOwnerHandle(ARcptID);
  // The report is called from the look-up thread, so it uses only the window handle it has copied
  // and passes the results on by message. The tab's own pointer goes along as the mark that the
  // applicant compares.
  auto order = std::make_shared<TABookScanOrder>(
      this, rows.size(), [wnd](std::vector<TABookScanOrderItem> Items, const void *Handler) {
        auto applicant = std::make_unique<TABookScanOrderApplicant>();
        applicant->CurHandler = Handler;
        applicant->Items = std::move(Items);
        PostMessageEx(wnd, fldmsg::Applicant, 0, 0, std::move(applicant));
      });
  // Addresses are collected here, before the thread starts. Node and entry are both recorded, as
  // Apply needs the two to recognise a row.
  T.ForEach([&order](TObject *, std::int32_t Node, TObject *D, bool &) {
    if (auto *row = dynamic_cast<TAddrHistoryTreeItem *>(D)) order->AddItem(Node, row->Entry(), row->Entry()->EMail());
  });
  order->StartReports();
  // Clears away the look-ups that have ended. Done is the last thing a thread sets, so these joins
  // hardly wait, while a look-up still running is left to go on and doesn't hold up the fill.
  for (auto it = fLookups.begin(); it != fLookups.end();)
    if (*(*it)->Done) {
      (*it)->Thread.join();
      it = fLookups.erase(it);
    } else {
      ++it;
    }
  auto lookup = std::make_unique<TLookup>();
  // Both flags are shared with the thread, which holds its own copies and so needs neither the
  // TLookup nor the tab to reach them.
  lookup->Stop = std::make_shared<std::atomic<bool>>(false);
  lookup->Done = std::make_shared<std::atomic<bool>>(false);
  lookup->Thread = std::thread([order, stop = lookup->Stop, done = lookup->Done] {
    // An exception leaving a thread function would end the program. It is logged instead, and Done
    // is then set as after a normal end.
    try {
      RunABookScan(*order, *stop, [] { return GetTickCount64(); });
    } catch (const std::exception &E) {
      WriteExLog(u"AddrHistoryLookup", u"1", &E);
    }
    *done = true;
  });
  fLookups.push_back(std::move(lookup));
}

// Ended look-ups stay in the list until the next fill or stop, so the flags are counted and not
// the list's length.
std::size_t TAddrHistoryTab::RunningLookups() {
  std::size_t n = 0;
  for (auto &l : fLookups) n += *l->Done ? 0 : 1;
  return n;
}

void TAddrHistoryTab::StopLookups() {
  // All the flags are set before the first join, so the threads wind down side by side and the
  // wait is about that of the slowest one, not the sum. A second call finds an empty list and does
  // nothing.
  for (auto &l : fLookups) *l->Stop = true;
  for (auto &l : fLookups)
    if (l->Thread.joinable()) l->Thread.join();
  fLookups.clear();
}

void TAddrHistoryTab::HandleCommand(TObject *AData, std::uint32_t Cmd, std::int32_t ARcptID) {
  TAddrHistoryHandler::HandleCommand(AData, Cmd, ARcptID);
  // Emptying removes everything and asks first, unless there is nothing to remove. Purging passes
  // full as false along with the limit from the settings, and skips this question.
  if (Cmd == Ident(u"AddrHstEmpty") || Cmd == Ident(u"AddrHstPurge")) {
    const bool full = Cmd == Ident(u"AddrHstEmpty");
    if (full) {
      if (!HasItems() || !AskOkCancel(GetLngString(2832))) return;
    }
    const TWorkplaceSettings &W = WorkplaceSettings();
    const TMailHistoryLimit limit{W.LimitTrackAddressHistory, W.AddressHistoryLimit, W.AddressHistoryLimitUnits};
    int removed = 0;
    {
      // The lock ends with this block, before the tabs are refilled, and they are refilled only if
      // something was removed.
      std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
      removed = GetMailHistory()->CleanHistory(full, limit, UtcFileTimeToLocalFileTime(NowUtcFileTime()),
                                               [](const std::u16string &Backup) {
                                                 return AskOkCancel(FormatW(GetLngString(2826), {Backup}));
                                               });
    }
    if (removed > 0) RefillAddressHistoryTabs();
  } else if (Cmd == Ident(u"AddrHstSettings")) {
    MainWindowServices().PostToMainWindow(WM_MAIN_REQUEST, kPreferencesRequest, kAddrHistoryPage);
  }
}

// ---- the notifier -----------------------------------------------------------------------------

TFldTabAddrHistoryNotifier::~TFldTabAddrHistoryNotifier() { UnregisterNotificators(); }

void TFldTabAddrHistoryNotifier::RegisterNotificators(TObject *AFrame) {
  // Makes repeated calls harmless: RefreshAddressHistoryTabs registers the same notifier again,
  // and the old ids must not stay behind.
  UnregisterNotificators();
  TFldTabNotifier::RegisterNotificators(AFrame);
  auto *pane = dynamic_cast<TFolderTreePane *>(AFrame);
  // Without a folder pane the handle is 0 and the tab counts as inactive, so no refill or repaint
  // is posted.
  fWnd = pane ? pane->Handle() : 0;
  fHistoryActive = pane && dynamic_cast<TAddrHistoryHandler *>(pane->ActiveTab()) != nullptr;
  // The state and both registrations are taken under one lock, so no change can slip in between
  // reading HadItems and being notified.
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  TMailHistory *H = GetMailHistory();
  fStore = H;
  HadItems = H->HasItems();
  CID = H->ChangeNotifiers.Register([this](TObject *) { HistoryChanged(); });
  ICID = H->ItemChangeNotifiers.Register([this](TObject *) { HistoryItemChanged(); });
}

void TFldTabAddrHistoryNotifier::UnregisterNotificators() {
  std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
  // A history made anew (after a restore) holds none of the old ids.
  if (fStore && fStore == MailHistoryIfOpen() && (CID > 0 || ICID > 0)) {
    fStore->ChangeNotifiers.Unregister(CID);
    fStore->ItemChangeNotifiers.Unregister(ICID);
  }
  // Forgetting the store and the ids makes a second call do nothing, which matters because the
  // destructor calls this too.
  fStore = nullptr;
  CID = ICID = -1;
}

// The notifiers read this flag, so refills and repaints are posted only while a history tab is in
// front.
void TFldTabAddrHistoryNotifier::TabChanged(TFldTabHandler *New, TFldTabHandler *) {
  fHistoryActive = dynamic_cast<TAddrHistoryHandler *>(New) != nullptr;
}

// Called by the history's thread of the change (the store and send threads
// add entries), always under the history's lock: only posts.
void TFldTabAddrHistoryNotifier::HistoryChanged() {
  const bool has = fStore && fStore->HasItems();
  // The exchange returns the previous state, so the tabs are reconsidered only when the history
  // turns from empty to filled or back. The first entry added posts this message, the second
  // doesn't.
  if (has != HadItems.exchange(has)) PostMessage(fWnd, fldmsg::RethinkTabs, 4, 0);
  if (fHistoryActive) PostMessage(fWnd, fldmsg::Refill, 111, 0);
}

// The set of rows is unchanged here, so a repaint is enough and no new look-up is started.
void TFldTabAddrHistoryNotifier::HistoryItemChanged() {
  if (fHistoryActive) PostMessage(fWnd, fldmsg::Repaint, 0, 0);
}

// For use after the history has been made anew: registering again ties each notifier to the
// current history object, where the ids of the old one mean nothing.
void RefreshAddressHistoryTabs() {
  std::vector<TFolderTreePane *> panes;
  GetAllFolderFrames(panes);
  for (TFolderTreePane *P : panes) {
    P->RethinkTabs();
    for (auto &n : P->Notifiers())
      if (auto *h = dynamic_cast<TFldTabAddrHistoryNotifier *>(n.get())) h->RegisterNotificators(P);
  }
}

// Panes that show another tab aren't refilled, but they too reconsider their tabs, since the
// history may have become empty.
void RefillAddressHistoryTabs() {
  std::vector<TFolderTreePane *> panes;
  GetAllFolderFrames(panes);
  for (TFolderTreePane *P : panes) {
    if (dynamic_cast<TAddrHistoryHandler *>(P->ActiveTab())) P->Refill(false, nullptr, u"");
    P->RethinkTabs();
  }
}

namespace {

// The history as the message lists see it: an address whose scan for its
// messages starts or ends repaints the history tabs when it has an entry.
// Any thread: the tabs only post their repaint.
class TMailHistoryRepaints : public IMailHistory {
public:
  void InvalidateItem(const std::u16string &AEmail) override {
    std::lock_guard<std::recursive_mutex> g(MailHistoryLock());
    // Only a history that is already open is asked, so a repaint request doesn't open one.
    TMailHistory *H = MailHistoryIfOpen();
    if (H && H->FindItem(AEmail, false)) H->NotifyItemChange();
  }
};

// The member is built before the constructor's body runs and destroyed after the destructor's, so
// the registered pointer refers to a living object for as long as it is set.
struct TMailHistoryRegistration {
  TMailHistoryRegistration() { SetMailHistory(&Repaints); }
  ~TMailHistoryRegistration() { SetMailHistory(nullptr); }
  TMailHistoryRepaints Repaints;
} gMailHistoryRegistration;

}  // namespace

