/*
 * Supplies the text, icons, fonts, heights and drop rules for the folder and account rows of a
 * tree, and sorts flat lists of such rows. The column callbacks cast a node's data to a row and
 * forward to it; the row reads its folder or account and hands the painting to shared helpers.
 * Those helpers draw from one cached set of glyph indexes, which is loaded on demand. The default
 * row height is also shared: a font change stores it, and rows without a font group of their own
 * read it back. Sorting compares rows through the same numbered getters that fill the columns.
 */
#include "msglist/foldertree/folder_tree_rows.h"

#include <algorithm>
#include <map>

#include "config/workplace_settings.h"
#include "foundation/image_lists.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/folder.h"
#include "widgets/treeview/draw_helpers.h"
#include "msglist/list/ml_images.h"
#include "uidef/glyphs/glyph_parser.h"
#include "uidef/model/named_ui_texts.h"

namespace {
// Holds 16 until FontChanged stores the height that belongs to the tree's font.
int gDefaultFolderRowHeight = 16;

// Each positive count adds one part led by a tab, so 3 unread of 10 gives two parts, 0 unread of
// 10 gives only the total, and an empty folder gives an empty string.
std::u16string Counters(std::int32_t Unread, std::int32_t Total) {
  std::u16string r;
  if (Unread > 0) r += u"\t" + FormatW(GetLngString(2665), {Unread});
  if (Total > 0) r += u"\t" + FormatW(GetLngString(2666), {Total});
  return r;
}

// Exactly one of Rss and NotRss is set, so a caller can test for either directly. An IMAP account
// that is not the root yields Imap, NotRss and NotRoot. U must not be null.
std::uint16_t ProtocolFlags(TUser *U) {
  std::uint16_t r = 0;
  const TUserProtocolType p = U->ProtocolType();
  if (p == uptIMAP) r |= fldprop::Imap;
  if (p == uptPop) r |= fldprop::Pop;
  r |= p == uptRSS ? fldprop::Rss : fldprop::NotRss;
  if (!U->IsRoot()) r |= fldprop::NotRoot;
  return r;
}

// The group of a row's object when it is one other than the default group.
const TFolderColorGroup *OwnGroup(std::uint32_t Id) {
  auto &find = FindFolderColorGroupOrDefault();
  // The lookup is a replaceable hook and may be empty. Calling an empty std::function throws, so
  // it is tested before use.
  if (!Id || !find) return nullptr;
  const TFolderColorGroup *g = find(Id);
  return g && !g->IsDefault ? g : nullptr;
}

TCanvasFont GroupFont(const TFolderColorGroup &G, TCanvasFont Font) {
  if (G.ChangesFont && !G.FontName.empty()) Font.Name = G.FontName;
  // The group's size is a percentage of the incoming font, not an absolute size: 10 at 150 percent
  // becomes 10 * 150 / 100 = 15. Zero and negative percentages leave the size alone.
  if (G.ChangesSize && G.SizePercent > 0 && G.SizePercent != 100) Font.Size = Font.Size * G.SizePercent / 100;
  return Font;
}

// Canvas preparation shared by folder and account rows.
void PrepareRowCanvas(TCanvas &Canvas, TXTVDrawState State, bool Emphasised, std::uint32_t GroupId) {
  TCanvasFont font = Canvas.Font();
  if (const TFolderColorGroup *g = OwnGroup(GroupId)) {
    font = GroupFont(*g, font);
    const bool selected = State & xdsSelected, focus = State & xdsFocusOn;
    // Even slots are plain and odd ones emphasised: 0 and 1 for unselected rows, 2 and 3 for
    // selected rows with focus, 4 and 5 for selected rows without it. A selected, unfocused row
    // with unread messages therefore takes slot 5, and both group arrays need six entries.
    const int idx = selected ? (focus ? (Emphasised ? 3 : 2) : (Emphasised ? 5 : 4)) : (Emphasised ? 1 : 0);
    font.Color = g->FontColor[idx];
    // The group's style replaces the font's style, so an emphasised row in a group is bold only if
    // its slot says so. The automatic bold below is for rows without a group.
    font.Style = g->Style[idx];
  } else if (Emphasised) {
    font.Style |= cfsBold;
  }
  Canvas.SetFont(font);
}

// The default row height, or the height of the group's font when the group
// changes the font: even, and at least 16.
int RowHeight(TXTVControl *View, std::uint32_t GroupId) {
  const TFolderColorGroup *g = OwnGroup(GroupId);
  // A group that changes only colours or styles keeps the default height, and so does a row that
  // cannot be measured yet because there is no view or measurer.
  if (!g || !(g->ChangesFont || g->ChangesSize) || !View || !View->Measurer()) return DefaultFolderRowHeight();
  const int h = View->Measurer()->Metrics(GroupFont(*g, View->Font())).Height;
  // Odd heights are rounded up: 17 becomes 18, 18 stays, and 15 or less becomes 16.
  return h > 15 ? h + h % 2 : 16;
}

std::uint32_t AccountGroup(TUser *U) { return U->GetDword(33250); }

// Parked messages do not count as waiting: an outbox with 5 messages, 2 of them parked, is unsent,
// while one with 2 of 2 parked is not. For a folder that is not its account's outbox the result is
// false.
bool Unsent(TMailFolder *F) {
  TUser *U = F->User;
  return U && U->Outbox == F && F->Total() - F->_Parked() > 0;
}

// Draws the named glyphs of the "Folders" set at R's left edge, centred in R.
void DrawFolderGlyphs(TCanvas &Canvas, const TRect &R, const std::vector<std::u16string> &Names,
                      std::uint8_t Opacity) {
  const TFolderGlyphIndexes &g = LoadFolderGlyphIndexes();
  TGlyphManagerHook *gm = g.Manager;
  if (!gm || g.Width <= 0 || g.Height <= 0) return;
  // The selected set is state of the manager, and the cached indexes do not select it again, so it
  // is chosen before each round of drawing.
  gm->SelectNamedGlyphSet(u"Folders");
  const int w = g.Width, h = g.Height;
  // A 16 pixel glyph in a row 20 pixels high starts 2 pixels below the top.
  const int y = R.Top + (R.Height() - h) / 2;
  // The glyphs are painted on top of one another at the same spot, so the order of Names is the
  // stacking order: base icon first, overlays after it.
  for (const std::u16string &name : Names) {
    if (g.IndexOf(name) < 0) continue;
    // Each glyph gets a fresh bitmap, so Opacity is applied to it separately and nothing of the
    // previous glyph is carried over.
    TBitmap32 b(w, h);
    // The manager draws a glyph by its name hash.
    gm->Draw(b, 0, true, static_cast<int>(GlyphIdOf(name)), 0);
    Canvas.DrawBitmap(R.Left, y, b, Opacity);
  }
}
void SetBold(TCanvas &Canvas) {
  TCanvasFont font = Canvas.Font();
  font.Style |= cfsBold;
  Canvas.SetFont(font);
}

// A folder's icon and overlays at R's left edge (faded for virtual folders);
// R's left edge moves past the image.
void DrawFolderImage(TCanvas &Canvas, TRect &R, TMailFolder *F, bool Selected) {
  DrawFolderGlyphs(Canvas, R, FolderIconGlyphs(F, Selected), F->IsVirtual() ? 150 : 255);
  R.Left += GetFolderImageWidth() + 2;
}

// An account's icon on a filled cell, bold when opened with unread messages.
void DrawAccountImage(TCanvas &Canvas, TRect &R, TUser *U) {
  const int w = GetFolderImageWidth() + 2;
  Canvas.FillRect({R.Left, R.Top, R.Left + w, R.Bottom}, clWindow);
  if (U->OKPassword() && U->UnreadMsgs() > 0) SetBold(Canvas);
  DrawFolderGlyphs(Canvas, R, {AccountIconGlyph(U)}, 255);
  R.Left += w;
}
}  // namespace

// Only names listed here get an index, and DrawFolderGlyphs skips a name without one. A new name
// returned by FolderIconGlyphs or AccountIconGlyph must therefore be added here too, or it is
// silently not drawn.
const char16_t *const kFolderGlyphNames[] = {
    u"AccountNewMsgs", u"Account", u"FolderClosed", u"FolderOpened", u"Trash", u"UnemptyTrash", u"UnreadTrash",
    u"ImapTrash", u"UnsentClosed", u"UnsentOpened", u"RecentClosed", u"RecentOpened", u"RecentOutboxClosed",
    u"RecentOutboxOpened", u"UnreadSubfolders", u"ovrInboxSign", u"ovrOutboxSign", u"ovrOutboxDraft",
    u"ovrSentSign", u"ovrJunkFlag", u"ovrChat", u"RedCross", u"ImapFlag", u"RssFeedFolder", u"RSSFolder1",
    u"RSSFolder2", u"BlueRuleClosed", u"BlueRuleOpened", u"GreyRuleClosed", u"GreyRuleOpened", u"msgArrowLoad"};

int TFolderGlyphIndexes::IndexOf(const std::u16string &Name) const {
  auto it = Index.find(Name);
  return it == Index.end() ? -1 : it->second;
}

const TFolderGlyphIndexes &LoadFolderGlyphIndexes() {
  static TFolderGlyphIndexes g;
  static std::uint32_t taken = 0;
  static bool loaded = false;
  // This comes before the manager is read below, so a manager created by the resource check is
  // picked up in the same call.
  if (!GlyphManager() && InterfaceServices().CheckResources) InterfaceServices().CheckResources();
  TGlyphManagerHook *gm = GlyphManager();
  // Taken again only when the program's glyph manager was set anew.
  if (loaded && taken == GlyphManagerSetting()) return g;
  // Set even when there is no manager, so its absence is cached as well. The result then has a
  // null Manager, which callers have to test, until the setting changes.
  loaded = true;
  taken = GlyphManagerSetting();
  // Clearing the whole record keeps indexes and sizes of an earlier manager from surviving.
  // Callers hold a reference to this one static object, so a reload changes what they see.
  g = TFolderGlyphIndexes();
  g.Manager = gm;
  if (!gm) return g;
  // The set has to be selected first, because the size and image list read next are those of the
  // current set.
  gm->SelectNamedGlyphSet(u"Folders");
  gm->GetCurrentGlyphSize(g.Width, g.Height);
  g.Images = gm->GetCurrentImageList();
  for (const char16_t *name : kFolderGlyphNames) g.Index[name] = gm->GetImageIndex(GlyphIdOf(name));
  return g;
}

// Paints glyphs only: the cell is not filled, the font stays as it is and R does not move, unlike
// in DrawFolderIcon. A null object, or one that is neither folder nor account, draws nothing.
void DrawFolderIconGlyphs(TCanvas &Canvas, const TRect &R, TObject *Obj, bool Selected) {
  if (auto *F = dynamic_cast<TMailFolder *>(Obj))
    DrawFolderGlyphs(Canvas, R, FolderIconGlyphs(F, Selected), F->IsVirtual() ? 150 : 255);
  else if (auto *U = dynamic_cast<TUser *>(Obj))
    DrawFolderGlyphs(Canvas, R, {AccountIconGlyph(U)}, 255);
}

// R is used up from the left, so on return its left edge is where the text can begin. With a check
// box and 16 pixel glyphs it has moved by 18 + 16 + 2 = 36 pixels.
void DrawFolderIcon(TObject *, TObject *Container, bool Selected, std::int32_t CheckValue, TCanvas &Canvas, TRect &R) {
  auto *F = dynamic_cast<TMailFolder *>(Container);
  auto *U = F ? nullptr : dynamic_cast<TUser *>(Container);
  if (!F && !U) return;
  if (CheckValue > 0) {
    const TRect box{R.Left, R.Top, R.Left + 18, R.Bottom};
    Canvas.FillRect(box, clWindow);
    LoadControlGlyphs();
    // The box is ticked when the container's string property numbered CheckValue is not empty; the
    // text itself does not matter.
    const bool checked = !static_cast<TDataContainer *>(Container)->GetWStr(CheckValue).empty();
    DrawCheckImage(Canvas, {box.Left + 1, box.Top, box.Right - 1, box.Bottom}, checked, true);
    R.Left += 18;
  }
  if (U) {
    DrawAccountImage(Canvas, R, U);
    return;
  }
  // These are the conditions TFldTreeFolderItem::PrepareCanvas uses for emphasis, but colour
  // groups are not consulted here.
  if (F->Unread() > 0 || F->SubUnread() > 0 || Unsent(F)) SetBold(Canvas);
  DrawFolderImage(Canvas, R, F, Selected);
}

// Returns the slot itself, so assigning to the result installs the lookup. Being a local static,
// it is constructed on first use and can be set during the start-up of other units.
std::function<const TFolderColorGroup *(std::uint32_t)> &FindFolderColorGroupOrDefault() {
  static std::function<const TFolderColorGroup *(std::uint32_t)> find;
  return find;
}

int DefaultFolderRowHeight() { return gDefaultFolderRowHeight; }
void SetDefaultFolderRowHeight(int H) { gDefaultFolderRowHeight = H; }

int GetFolderImageWidth() {
  const TFolderGlyphIndexes &g = LoadFolderGlyphIndexes();
  // The fallback of 16 keeps row layout usable while no glyph manager is available.
  return g.Manager && g.Width > 0 ? g.Width : 16;
}

// The result is in drawing order: one base icon, then the IMAP mark, at most one role mark, and
// last the state marks. A selected IMAP inbox with unread messages in itself and in a subfolder
// gives RecentOpened, ImapFlag, ovrInboxSign and UnreadSubfolders.
std::vector<std::u16string> FolderIconGlyphs(TMailFolder *F, bool Selected) {
  TUser *U = F->User;
  const bool trash = U && U->Trash == F;
  const bool imapTrash = trash && F->IsIMAP();
  const bool inbox = U && (U->Inbox == F || U->Known == F);
  const bool outbox = U && U->Outbox == F;
  const bool sent = U && U->SentBox == F;
  const bool hasUnread = F->Unread() > 0;
  const bool subUnread = F->SubUnread() > 0;
  const bool empty = F->Total() == 0;
  // unsent and parked can both hold. With 4 messages, 3 of them parked, the outbox gets the unsent
  // icon and the draft mark; with all 4 parked it keeps only the mark.
  const bool unsent = outbox && F->Total() - F->_Parked() > 0;
  const bool parked = outbox && F->_Parked() > 0;
  const bool quarantine = U && U->Quarantine == F;
  const bool junk = U && U->Junk == F;
  std::vector<std::u16string> r;
  // The first match wins, so the order sets priority: an outbox with both unread and unsent
  // messages shows the unread icon, and trash does not react to Selected.
  if (F->IsRSS())
    r.push_back(F->GetBool(382) ? u"RSSFolder1" : hasUnread ? u"RSSFolder2" : u"RssFeedFolder");
  else if (trash)
    r.push_back(hasUnread ? u"UnreadTrash" : imapTrash ? u"ImapTrash" : u"Trash");
  else if (outbox && hasUnread)
    r.push_back(Selected ? u"RecentOutboxOpened" : u"RecentOutboxClosed");
  else if (unsent)
    r.push_back(Selected ? u"UnsentOpened" : u"UnsentClosed");
  else if (hasUnread)
    r.push_back(Selected ? u"RecentOpened" : u"RecentClosed");
  else
    r.push_back(Selected ? u"FolderOpened" : u"FolderClosed");
  // IMAP trash is left without the flag even when unread messages give it the UnreadTrash icon.
  if (F->IsIMAP() && !imapTrash) r.push_back(u"ImapFlag");
  if (F->IsChat())
    r.push_back(u"ovrChat");
  else if (quarantine)
    r.push_back(u"RedCross");
  else if (inbox)
    r.push_back(u"ovrInboxSign");
  else if (outbox)
    r.push_back(u"ovrOutboxSign");
  else if (sent)
    r.push_back(u"ovrSentSign");
  else if (trash && !empty)
    r.push_back(u"UnemptyTrash");
  else if (junk)
    r.push_back(u"ovrJunkFlag");
  if (subUnread) r.push_back(u"UnreadSubfolders");
  if (parked) r.push_back(u"ovrOutboxDraft");
  if (F->IsLoading()) r.push_back(u"msgArrowLoad");
  return r;
}

std::u16string AccountIconGlyph(TUser *U) {
  if (U->ProtocolType() == uptRSS) return u"RssFeedFolder";
  return U->UnreadMsgs() > 0 ? u"AccountNewMsgs" : u"Account";
}

// Folder rows.

namespace {
// fmtAggregator is a bit number, not a mask. Null gives false, which lets CanDropInto pass a
// target that has no folder.
bool IsAggregate(const TMailFolder *F) { return F && ((F->ClassMetaInfo() >> fmtAggregator) & 1); }

// Whether Parent's subfolders (or, for nullptr, the account's top level)
// hold a folder other than F of F's physical name.
bool NameTaken(TMailFolder *Parent, TMailFolder *F) {
  if (!Parent) return false;
  const std::u16string name = F->GetWStr(213);
  for (int i = 0; i < Parent->Count(); ++i) {
    TMailFolder *sub = Parent->GetSubfolder(i);
    // F itself is skipped, so reordering it within its present parent is not refused because of
    // its own name.
    if (sub && sub != F && CompareTextW(sub->GetWStr(213), name) == 0) return true;
  }
  return false;
}
}  // namespace

// Exactly one of T (a folder target) and A (an account target) is set past the first checks.
// DropIn means landing inside the target, otherwise beside it. The kinds of folder are tested from
// special to ordinary and each branch returns, so moving a branch changes which rule applies to a
// folder of two kinds.
bool TFldTreeFolderItem::CanDropInto(TFolderTreeItem *, TFolderTreeItem *ATarget, bool DropIn) {
  if (!ATarget || !F) return false;
  TMailFolder *T = ATarget->AssociatedFolder();
  TUser *A = T ? nullptr : dynamic_cast<TUser *>(ATarget->DataObject());
  if (!T && !A) return false;
  TUser *SA = F->User;
  const bool same = T ? T->User == SA : A == SA;
  // Standard folders are only reordered among their siblings.
  if (SA && SA->IsStdFolder(F)) return T && !DropIn && T != F && T->Owner == F->Owner;
  if (IsAggregate(T)) return T != F && same && (F->IsRSS() || IsAggregate(F));
  if (IsAggregate(F)) {
    // An IMAP account accepts an aggregator even from another account; the folder targets below
    // must belong to the same one.
    if (DropIn && A && A->ProtocolType() == uptIMAP) return true;
    // The IsParentOf test prevents a folder from being moved beneath itself, which would cut the
    // branch off as a loop.
    return T && T != F && same && !F->IsParentOf(T) && !(DropIn && T->IsRSS());
  }
  if (F->IsRSS()) {
    if (A) return DropIn && (A == SA || A->ProtocolType() == uptRSS);
    // T is not null here, since the account case has returned. A feed can be placed beside another
    // feed but not inside it.
    return same && (!DropIn || !T->IsRSS());
  }
  if (F->IsIMAP()) {
    // An IMAP folder can only be reordered among its siblings. On an account row it is accepted
    // just when it already sits directly under that account's Folders, so a folder two levels down
    // is refused.
    if (T) return !DropIn && T->Owner == F->Owner;
    return DropIn && F->Owner && A->Folders == F->Owner;
  }
  if (T) {
    if (F->IsParentOf(T)) return false;
    if (T->User != SA && !(T->User && T->User->AcceptForeignFolders())) return false;
    // The name is checked where the folder would land: in T when dropped into it, in T's parent
    // when dropped beside it.
    return !NameTaken(DropIn ? T : T->Owner, F);
  }
  if (A != SA && DropIn && !A->AcceptForeignFolders()) return false;
  return !NameTaken(A->Folders, F);
}

TObject *TFldTreeFolderItem::DataObject() { return F; }
int TFldTreeFolderItem::GetImageWidth() { return GetFolderImageWidth(); }
int TFldTreeFolderItem::GetHeight(TXTVControl *AView) {
  return RowHeight(AView, static_cast<std::uint32_t>(F->ColorGroup()));
}

void TFldTreeFolderItem::PrepareCanvas(TCanvas &Canvas, TXTVDrawState State) {
  PrepareRowCanvas(Canvas, State, F->Unread() > 0 || F->SubUnread() > 0 || Unsent(F),
                   static_cast<std::uint32_t>(F->ColorGroup()));
}

void TFldTreeFolderItem::DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState State) {
  DrawFolderImage(Canvas, R, F, (State & xdsSelected) != 0);
}

std::u16string TFldTreeFolderItem::GetWStr(std::int32_t Idx) {
  // Property 31 is kept by the row itself, not by its folder.
  if (Idx == 31) return TDataContainer::GetWStr(Idx);
  return F->GetWStr(Idx);
}

std::int32_t TFldTreeFolderItem::GetInt(std::int32_t Idx) {
  switch (Idx) {
    case 2:
    case 29: return F->Unread();
    case 3:
    case 30: return F->Total();
    case 4: return F->GetBool(fldv::OKTicker) ? 1 : 0;
    // The constant makes folder rows tie on key 6 in CompareFolderItems, so the next key decides.
    case 6: return 0;
    case 7: return F->GetCounter(2, 0);
    case 8: return F->GetInt(327);
    default: return TDataContainer::GetInt(Idx);
  }
}

std::u16string TFldTreeFolderItem::GetName() {
  return F->DisplayName() + u"\t" + GetLngString(2641) + Counters(F->Unread(), F->Total());
}

void TFldTreeFolderItem::GrabState(bool IsExpanded) { F->SetBool(fldv::Expanded, IsExpanded); }
std::u16string TFldTreeFolderItem::ObjectPath() { return F->FullUserNameSearchable(); }

std::uint16_t TFldTreeFolderItem::GetPropertyFlags() {
  std::uint16_t r = fldprop::FolderRow;
  if (F->User)
    r |= ProtocolFlags(F->User);
  else
    r |= fldprop::NotRss | fldprop::NotRoot;
  // Unread messages in subfolders count here, whereas HasMessages looks only at the folder's own
  // total.
  if (F->Unread() > 0 || F->SubUnread() > 0) r |= fldprop::HasUnread;
  if (F->Total() > 0) r |= fldprop::HasMessages;
  return r;
}

// Account rows.

TObject *TFldTreeUserItem::DataObject() { return U; }
std::function<void(TUser *)> &AccountRowChangeHandler() {
  static std::function<void(TUser *)> handler;
  return handler;
}

TFldTreeUserItem::TFldTreeUserItem(TXTVNodes *ANodes, TUser *AUser) : TFolderTreeItem(ANodes), U(AUser) {
  // The handler is taken when the row is built, so it has to be installed before that. An account
  // that already has one keeps it.
  if (U && !U->OnChange && AccountRowChangeHandler()) U->OnChange = AccountRowChangeHandler();
}

bool TFldTreeUserItem::CanDropInto(TFolderTreeItem *, TFolderTreeItem *ATarget, bool) {
  if (!ATarget || !U) return false;
  // An account cannot be dropped on its own folders, nor, below, on itself.
  if (TMailFolder *T = ATarget->AssociatedFolder()) return T->User != U;
  auto *A = dynamic_cast<TUser *>(ATarget->DataObject());
  return A && A != U;
}

int TFldTreeUserItem::GetImageWidth() { return GetFolderImageWidth(); }
int TFldTreeUserItem::GetHeight(TXTVControl *AView) { return RowHeight(AView, AccountGroup(U)) + 4; }

void TFldTreeUserItem::PrepareCanvas(TCanvas &Canvas, TXTVDrawState State) {
  const bool outboxPending = U->Outbox && U->Outbox->Total() > U->Outbox->_Parked();
  // A closed account's counters are not shown: its row stands out only once its password is known.
  PrepareRowCanvas(Canvas, State, U->OKPassword() && (U->UnreadMsgs() > 0 || outboxPending), AccountGroup(U));
}

void TFldTreeUserItem::DrawImage(TCanvas &Canvas, TRect &R, TXTVDrawState) { DrawAccountImage(Canvas, R, U); }

void TFldTreeUserItem::PostDraw(TCanvas &Canvas, const TRect &R, TXTVDrawState, TXTVControl *View) {
  const int lines = View ? View->TreeLineWidth() : 0;
  const TColor back = View ? View->Color() : clWindow;
  // With a row bottom of 40 the line occupies 37 to 38, and it starts to the right of the icon and
  // the tree lines.
  const int y = R.Bottom - 2;
  Canvas.GradientRect({R.Left + GetImageWidth() + lines, y - 1, R.Right, y}, clHighlight, back, false);
}

std::u16string TFldTreeUserItem::GetWStr(std::int32_t Idx) {
  if (Idx == 1) {
    // The name is fetched once and then reused, so a renamed account keeps its old text in this
    // column until fCachedName is emptied. GetName reads the account each time.
    if (fCachedName.empty())
      fCachedName = U->ProtocolType() == uptRSS ? GetNamedUIString(u"mRSSSubscriptions") : U->Name();
    return fCachedName;
  }
  if (Idx == 31) return TDataContainer::GetWStr(Idx);
  return U->GetWStr(Idx);
}

std::u16string TFldTreeUserItem::GetName() {
  std::u16string r = U->Name() + u"\t" + GetLngString(2642);
  if (U->OKPassword()) r += Counters(U->UnreadMsgs(), U->TotalMsgs());
  return r;
}

void TFldTreeUserItem::GrabState(bool IsExpanded) { U->SetExpanded(IsExpanded); }
std::u16string TFldTreeUserItem::ObjectPath() { return u"\\\\" + U->Name(); }

std::uint16_t TFldTreeUserItem::GetPropertyFlags() {
  std::uint16_t r = fldprop::AccountRow | ProtocolFlags(U);
  if (U->UnreadMsgs() > 0) r |= fldprop::HasUnread;
  if (U->TotalMsgs() > 0) r |= fldprop::HasMessages;
  return r;
}

// Columns.

namespace {
// Null data and objects that are not rows both give nullptr, and the column methods answer that
// with empty text, zero width, the default height or no drawing.
TFolderTreeItem *Row(TObject *AData) { return dynamic_cast<TFolderTreeItem *>(AData); }

int HeaderMessage(std::int32_t Id) {
  switch (Id) {
    case 1: return 1379;
    case 2:
    case 29: return 1380;
    case 3:
    case 30: return 1381;
    case 7: return 1415;
    case 8: return 2048;
    case 9: return 2049;
    case 10: return 2818;
    case 20: return 2812;
    case 21: return 2813;
    case 22: return 2815;
    case 23: return 2814;
    case 24: return 2816;
    case 25: return 2854;
    case 26: return 2855;
    case 27: return 2817;
    case 28: return 2825;
    case 31: return 2857;
    case 50: return 2853;
    case 62: return 2852;
    default: return 0;
  }
}
}  // namespace

std::u16string TFldTreeColumns::GetColumnName(std::int32_t AIndex) {
  const int n = HeaderMessage(AIndex);
  return n ? GetLngString(n) : std::u16string();
}

TXTVColumnFlags TFldTreeColumns::GetColumnFlags(std::int32_t Index) {
  switch (Index) {
    case 2:
    case 29:
    case 3:
    case 30:
    case 7:
    // The setting is read on each call, so a change shows the next time the flags are asked for.
    case 8: return WorkplaceSettings().RightAlignFolderCounters ? xtcText | xtcRight : xtcText;
    case 9:
    case 31: return xtcText | xtcRight;
    case 27:
    case 28: return xtcImage;
    default: return xtcText;
  }
}

void TFldTreeColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t AIndex) {
  TFolderTreeItem *r = Row(AData);
  Text = r ? r->GetWStr(AIndex) : std::u16string();
}

std::u16string TFldTreeColumns::GetItemName(std::int32_t, TObject *AData) {
  TFolderTreeItem *r = Row(AData);
  return r ? r->GetName() : std::u16string();
}

int TFldTreeColumns::GetImageWidth(std::int32_t, TObject *AData) {
  TFolderTreeItem *r = Row(AData);
  return r ? r->GetImageWidth() : 0;
}

int TFldTreeColumns::GetItemHeight(TObject *AData) {
  TFolderTreeItem *r = Row(AData);
  return r ? r->GetHeight(fView) : DefaultFolderRowHeight();
}

void TFldTreeColumns::DrawItemImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState State,
                                    const TRect &ImageCell, TCanvas &Canvas) {
  TFolderTreeItem *r = Row(AData);
  if (!r || !(r->DrawFlags() & fdfImageDraw)) return;
  // The image goes into its own cell, after the row's indent and tree lines.
  TRect cell = ImageCell;
  r->DrawImage(Canvas, cell, State);
}

void TFldTreeColumns::SetupCanvas(std::int32_t, TObject *AData, TXTVDrawState State, TCanvas &Canvas) {
  TFolderTreeItem *r = Row(AData);
  if (!r) return;
  // This must precede the greying below, which mixes the colour set here. In the other order a
  // group's colour would overwrite the grey.
  if (r->DrawFlags() & fdfPrepareCanvas) r->PrepareCanvas(Canvas, State);
  auto *F = dynamic_cast<TMailFolder *>(r->DataObject());
  // A folder the server does not let us select is greyed halfway toward the background.
  if (F && F->IsIMAP() && F->NoSelect) {
    TCanvasFont font = Canvas.Font();
    font.Color = MixColors(font.Color, fView ? fView->Color() : clWindow, 0.5);
    Canvas.SetFont(font);
  }
}

void TFldTreeColumns::PostDrawItem(std::int32_t, TObject *AData, const TRect &R, TXTVDrawState State, std::int32_t,
                                   std::int32_t, const TRect &, TCanvas &Canvas) {
  TFolderTreeItem *r = Row(AData);
  if (r && (r->DrawFlags() & fdfPostDraw)) r->PostDraw(Canvas, R, State, fView);
}

void TFldTreeColumns::DrawHeaderImage(std::int32_t AIndex, TCanvas &Canvas, const TRect &R, bool &DrawText,
                                      TXTVDrawState, TRect &) {
  // The caption is dropped only when the image was really drawn, so it remains as the fallback.
  if (AIndex == 27 && DrawMsgHeaderImage(Canvas, R, 7, false)) DrawText = false;
}

void TFldTreeColumns::DrawIndexImage(std::int32_t, TObject *AData, const TRect &, TXTVDrawState, const TRect &R,
                                     TCanvas &Canvas, std::int32_t Index) {
  TFolderTreeItem *r = Row(AData);
  if (!r || R.IsEmpty()) return;
  if (Index == 27) {
    if (r->GetBool(27)) DrawMsgListImage(Canvas, R, mliParked);
  } else if (Index == 28) {
    LoadControlGlyphs();
    // Centres a 16 pixel box: in a cell 20 wide starting at 100, x is 102. Column 28 draws its box
    // ticked or not, while column 27 stays blank when its value is false.
    const int x = R.Left + (R.Width() - 16) / 2, y = R.Top + (R.Height() - 16) / 2;
    DrawCheckImage(Canvas, {x, y, x + 16, y + 16}, r->GetBool(28), true);
  }
}

void TFldTreeColumns::MeasureColumnImage(TCanvas *DC, std::int32_t Index, int &Height, int &Width, TObject *Data,
                                         std::int32_t Item) {
  if (Index == 27 || Index == 28) {
    Width = 20;
    Height = 16;
    return;
  }
  TXTVColumns::MeasureColumnImage(DC, Index, Height, Width, Data, Item);
}

void TFldTreeColumns::FontChanged(TTextMeasurer &Measurer, const TCanvasFont &Font) {
  TXTVColumns::FontChanged(Measurer, Font);
  // Read after the base class has handled the new font. The value is shared by all rows that use
  // the default height, and it is stored even when there is no view.
  SetDefaultFolderRowHeight(DefaultRowHeight());
  if (!fView) return;
  // The tree's font is the program's folder tree font, kept with the global settings.
  const TCanvasFont f = fView->Font();
  TWorkplaceSettings &W = WorkplaceSettings();
  W.FontFolders = f.Name;
  W.FontFoldersSize = f.Size;
  // Only the low eight bits of the style are kept in the settings.
  W.FontFoldersStyle = static_cast<std::int32_t>(f.Style & 0xFF);
  W.FontFoldersColor = static_cast<std::int32_t>(f.Color);
}

void TFldTreeColumns::GrabTreeState() {
  TXTVNodes *nodes = fView ? fView->Nodes() : nullptr;
  if (!nodes) return;
  // Copies the expanded state from the nodes into the folders and accounts, so it has to run while
  // the nodes still exist.
  nodes->ForEach([nodes](TObject *, std::int32_t Node, TObject *Data, bool &) {
    if (TFolderTreeItem *r = Row(Data)) r->GrabState(nodes->GetExpanded(Node));
  });
}

// Sorting of flat lists.

int CompareFolderItems(TFolderTreeItem *A, TFolderTreeItem *B, const TXTIntegerArray &Keys) {
  // Keys are tried in order until one differs, and a negative key reverses its result. With keys
  // -2 and 1, rows with 5 and 3 unread compare as 1, negated to -1, so the one with 5 comes first;
  // equal counts fall through to the name. A key not listed below counts as a tie.
  for (std::int32_t key : Keys) {
    const std::int32_t k = key < 0 ? -key : key;
    int c = 0;
    switch (k) {
      case 1:
      case 24:
      case 25:
      case 50:
      case 62: c = CompareTextW(A->GetWStr(k), B->GetWStr(k)); break;
      case 2: case 3: case 4: case 6: case 7: case 8: case 27: case 28:
      case 29: case 30: case 31: case 60: case 61: {
        const std::int32_t a = A->GetInt(k), b = B->GetInt(k);
        // Comparing instead of subtracting avoids overflow when the two values are far apart.
        c = a < b ? -1 : a > b ? 1 : 0;
        break;
      }
      case 9: case 22: case 23: case 4003: case 4004: {
        const std::int64_t a = A->GetInt64(k), b = B->GetInt64(k);
        c = a < b ? -1 : a > b ? 1 : 0;
        break;
      }
      default: break;
    }
    if (key < 0) c = -c;
    if (c) return c;
  }
  return 0;
}

void SortFolderItems(std::vector<TFolderTreeItem *> &List, const TXTIntegerArray &Keys) {
  if (List.size() < 2 || Keys.empty()) return;
  // Rows equal on all keys keep their present order, because the sort is stable. The strict "less
  // than zero" is required: returning true for equal rows would break the ordering
  // std::stable_sort relies on. The list must hold no null pointers, since the comparison
  // dereferences both rows.
  std::stable_sort(List.begin(), List.end(), [&Keys](TFolderTreeItem *A, TFolderTreeItem *B) {
    return CompareFolderItems(A, B, Keys) < 0;
  });
}
