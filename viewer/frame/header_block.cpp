/*
 * Turns a list of header names and a message into the rows of the header grid, and builds the
 * new-message requests made from those rows. SetDisplayedHeaders stores names only; RethinkHeaders
 * binds them to the definitions in the configuration database and takes over their order.
 * FillHeader binds again on each call, makes the rows from the message, and FillItems copies them
 * into the grid. The functions for height, visibility, popup and requests are static and work from
 * their arguments. The two Post functions wrap the matching Request builders and drop the request
 * when there is no main window.
 */
#include "viewer/frame/header_block.h"

#include <algorithm>

#include "composer/header_fields.h"
#include "config/config_db.h"
#include "config/window_layout.h"
#include "foundation/language_display.h"
#include "foundation/links.h"
#include "foundation/text_utils.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/encoded_words.h"
#include "model/model_services.h"
#include "model/template_makers.h"
#include "msgformat/address_lists.h"
#include "msgformat/header_names.h"
#include "platform/utf.h"

namespace {

// Kinds of a header definition (rhKind). The kStd numbers below belong to another numbering, the
// one of GetStdFieldW: the organisation is 3 here and 11 there.
constexpr int kKindFrom = 0, kKindOrganisation = 3, kKindCreated = 9, kKindReceived = 10, kKindTags = 18;
constexpr std::int32_t kStdOrganisation = 11;
constexpr std::int32_t kMsgDateHeader = 2;
constexpr std::int32_t kStdSubject = 1;

// Settings of a viewer context.
enum : std::int32_t {
  // Ids under which SaveHdrData writes and LoadHdrData reads; with a changed number, values
  // already stored are no longer found.
  hsHeaders = 2, hsVisible = 3, hsAttachMode = 4, hsAttachAlign = 5, hsSmallImages = 6, hsShowSize = 7,
  hsAttachWidth = 8, hsAttachCommand = 9
};

std::vector<std::u16string> SplitLines(const std::u16string &S) {
  std::vector<std::u16string> R;
  std::u16string Cur;
  for (char16_t c : S) {
    if (c == u'\r' || c == u'\n') {
      // "\r\n" ends a line twice, and the empty piece between the two is dropped here together
      // with blank lines.
      if (!TrimW(Cur).empty()) R.push_back(TrimW(Cur));
      Cur.clear();
    } else {
      Cur += c;
    }
  }
  // The last line needs no line break after it.
  if (!TrimW(Cur).empty()) R.push_back(TrimW(Cur));
  return R;
}

// "Long date, time  (RFC 822 date)", the date in the parentheses given or made.
std::u16string DateRow(TDateTime T, const std::u16string &InParens) {
  const std::u16string Shown = FormatDateTimeSmart(T, T, 0, u"", false, false, u"", u", ", 0, false, u"", 1, false);
  return Shown + u"  (" + InParens + u")";
}

// The values of every line of the raw header named Name, unfolded and
// decoded: a header given twice (two "To:" lines) is two values.
std::vector<std::u16string> RawValues(TMsgContent &C, const std::string &Name, bool Address) {
  std::vector<std::u16string> R;
  const std::string Raw = C.GetAStr(content_id::RawHeader);
  if (Raw.empty() || Name.empty()) return R;
  std::vector<std::string> Fields;
  std::size_t P = 0;
  while (P < Raw.size()) {
    std::size_t E = Raw.find('\n', P);
    // A last line without a break runs to the end; P then passes the size and ends the loop.
    if (E == std::string::npos) E = Raw.size();
    std::string Line = Raw.substr(P, E - P);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    P = E + 1;
    // The first empty line ends the header, so body text is never taken for a field.
    if (Line.empty()) break;
    // A line starting with a blank continues the field before it. The blank is kept, so words on
    // both sides of the fold stay apart.
    if ((Line[0] == ' ' || Line[0] == '\t') && !Fields.empty())
      Fields.back() += Line;
    else
      Fields.push_back(Line);
  }
  const std::int32_t X = C.GetInt(attach_id::XTableIndex);
  for (const std::string &F : Fields) {
    const std::size_t Colon = F.find(':');
    // The name is compared without case and trimmed, so blanks before the colon do not matter.
    if (Colon == std::string::npos || CompareTextA(TrimA(F.substr(0, Colon)), Name) != 0) continue;
    const std::string V = TrimA(F.substr(Colon + 1));
    if (V.empty()) continue;
    std::u16string W;
    // A negative table index means none is set and is passed on as 0.
    DecodeHeaderXlat(V, X >= 0 ? static_cast<std::uint32_t>(X) : 0u, Address, W);
    R.push_back(TrimW(W));
  }
  return R;
}

std::u16string JoinComma(const std::vector<std::u16string> &L) {
  std::u16string R;
  for (const auto &S : L) R += (R.empty() ? u"" : u", ") + S;
  return R;
}

}  // namespace

// Names are in upper case because RethinkHeaders compares them in that form.
const std::vector<std::u16string> &DefaultDisplayedHeaders() {
  static const std::vector<std::u16string> L{u"FROM", u"TO", u"CC", u"BCC", u"SUBJECT"};
  return L;
}

THdrSettings LoadHdrData(int ViewerTag) {
  TDataContainer *P = DefaultViewerHeaderList(ViewerContextName(ViewerTag));
  THdrSettings S;
  S.HeaderVisible = P->GetBool(hsVisible);
  // Clamped before the cast, so a stored number out of range still gives a valid mode: -1 becomes
  // 0 and 7 becomes 2.
  S.AttachMode = static_cast<TVFAttachPaneMode>(std::clamp(P->GetInt(hsAttachMode), 0, 2));
  S.AttachAlign = static_cast<TVFAttachAlign>(std::clamp(P->GetInt(hsAttachAlign), 0, 3));
  S.AttachSmallImages = P->GetBool(hsSmallImages);
  S.ShowSize = P->GetBool(hsShowSize);
  S.AttachWidth = P->GetInt(hsAttachWidth);
  const int Cmd = P->GetInt(hsAttachCommand);
  // Unlike the modes above, a command out of range is not moved to the nearest one but becomes
  // vfacSave; vfacNone itself is accepted.
  S.DefaultAttachCommand = Cmd < 0 || Cmd > vfacNone ? vfacSave : static_cast<TVFAttachCommand>(Cmd);
  S.DisplayedHeaders = SplitLines(P->GetWStr(hsHeaders));
  // An empty list counts as none saved, so a context saved without headers loads the defaults.
  if (S.DisplayedHeaders.empty()) S.DisplayedHeaders = DefaultDisplayedHeaders();
  return S;
}

void SaveHdrData(int ViewerTag, const THdrSettings &S) {
  TDataContainer *P = DefaultViewerHeaderList(ViewerContextName(ViewerTag));
  P->SetBool(hsVisible, S.HeaderVisible);
  P->SetInt(hsAttachMode, S.AttachMode);
  P->SetInt(hsAttachAlign, S.AttachAlign);
  P->SetBool(hsSmallImages, S.AttachSmallImages);
  P->SetBool(hsShowSize, S.ShowSize);
  P->SetInt(hsAttachWidth, S.AttachWidth);
  P->SetInt(hsAttachCommand, S.DefaultAttachCommand);
  std::u16string Lines;
  for (const auto &H : S.DisplayedHeaders) Lines += (Lines.empty() ? u"" : u"\r\n") + H;
  P->SetWStr(hsHeaders, Lines);
}

// Binds first if the names are new, so the answer is in the order of the stored definitions and
// not in the order they were set.
std::vector<std::u16string> THeaderBlock::DisplayedHeaders() {
  if (!fBound) RethinkHeaders();
  std::vector<std::u16string> R;
  for (const auto &H : fHeaders) R.push_back(H.first);
  return R;
}

void THeaderBlock::SetDisplayedHeaders(const std::vector<std::u16string> &Names) {
  fHeaders.clear();
  for (const auto &N : Names) {
    const std::u16string U = UpperCaseW(TrimW(N));
    if (U.empty()) continue;
    // Keeps the first of equal names: " to ", "TO" and "" leave a single TO. Definitions stay null
    // until the next bind.
    if (std::none_of(fHeaders.begin(), fHeaders.end(), [&](auto &H) { return H.first == U; }))
      fHeaders.emplace_back(U, nullptr);
  }
  fBound = false;
}

void THeaderBlock::RethinkHeaders() {
  std::vector<std::pair<std::u16string, TRFCHeader *>> New;
  // Each name found is moved from this copy to New, so what remains has no definition. With
  // SUBJECT, X-A, FROM shown and FROM, SUBJECT stored, the result is FROM, SUBJECT, X-A. When two
  // definitions share a name, the first one takes it.
  std::vector<std::pair<std::u16string, TRFCHeader *>> Left = fHeaders;
  if (TConfigDB *DB = GetConfigDB()) {
    for (int i = 0; i < DB->RFCHeaderCount(); ++i) {
      TRFCHeader *H = DB->GetHeader(i);
      if (!H) continue;
      const std::u16string U = UpperCaseW(TrimW(Utf8ToUtf16(H->Name())));
      auto It = std::find_if(Left.begin(), Left.end(), [&](auto &L) { return L.first == U; });
      if (It == Left.end()) continue;
      New.emplace_back(U, H);
      Left.erase(It);
    }
  }
  // Names without a definition are kept, so they can still be bound if one is added later. Without
  // a database all names end up here in their old order.
  for (auto &L : Left) New.emplace_back(L.first, nullptr);
  fHeaders = std::move(New);
  fBound = true;
}

std::vector<THeaderRow> THeaderBlock::FillHeader(TMsgContent *C, TDateTime Now) {
  std::vector<THeaderRow> Rows;
  if (!C) return Rows;
  // The store's definitions are bound anew for every fill: one may have gone since.
  RethinkHeaders();
  // Found out before the rows are made, because the organisation may stand after FROM in the list,
  // and the FROM row must know whether it has a row of its own.
  bool OrgShown = false;
  for (const auto &H : fHeaders)
    if (H.second && H.second->GetInt(TRFCHeader::rhKind) == kKindOrganisation) OrgShown = true;
  for (const auto &[Name, Def] : fHeaders) {
    // A name without a definition has no kind or display name and gives no row.
    if (!Def) continue;
    const int Kind = Def->GetInt(TRFCHeader::rhKind);
    const std::string RfcName = Def->Name();
    std::vector<std::u16string> Values;
    if (Kind == kKindReceived) {
      TDateTime T = C->GetFloat(content_id::LoadTime);
      // TDateTime counts days, so a value below 1 holds no real date and counts as unset.
      if (T < 1) T = Now;
      Values.push_back(DateRow(T, Utf8ToUtf16(DateTimeToRfc822Local(T))));
    } else if (Kind == kKindCreated) {
      const TDateTime T = C->GetFloat(content_id::MessageDate);
      // Here the parentheses hold the message's own date text; for the arrival time above they are
      // made from T.
      Values.push_back(DateRow(T, TrimW(Utf8ToUtf16(C->GetAStr(kMsgDateHeader)))));
    } else if (Kind == kKindTags) {
      const std::u16string Tags = TrimW(C->GetStdFieldW(content_id::TagText));
      if (!Tags.empty()) Values.push_back(Tags);
    } else {
      Values = RawValues(*C, RfcName, Def->GetBool(TRFCHeader::rhDecode));
      // A header that stands once is read as the message knows it.
      if (Values.size() < 2) {
        // None or one raw value is dropped and read again through the message. Two "To:" lines
        // skip this and give two rows.
        Values.clear();
        C->GetFieldListW(Utf8ToUtf16(RfcName), Kind, Values, true);
      }
    }
    bool First = true;
    for (auto &V : Values) {
      THeaderRow R;
      R.Name = Def->GetDisplayNameW();
      R.Text = V;
      // Only the first value gets the organisation, as in "Ann  (Club)", and only while the
      // organisation is not shown as a header itself.
      if (First && Kind == kKindFrom && !OrgShown) {
        const std::u16string Org = TrimW(C->GetStdFieldW(kStdOrganisation));
        if (!Org.empty()) R.Text += u"  (" + Org + u")";
      }
      First = false;
      // AddressUnderCursor hands this kind back to GetFieldListW together with RfcID to find the
      // row's header again.
      R.Index = Kind;
      R.HideInScroll = Def->GetBool(TRFCHeader::rhGroup);
      R.IsAddrList = Def->GetBool(TRFCHeader::rhDecode);
      R.RfcID = Utf8ToUtf16(RfcName);
      // Hashed in upper case, so the spelling of the stored name does not change the hash.
      R.NameHash = HeaderNameHash(UpperCaseAsciiA(RfcName));
      R.IsTagList = Kind == kKindTags;
      Rows.push_back(std::move(R));
    }
  }
  return Rows;
}

void THeaderBlock::FillItems(TMsgContent *C, TDateTime Now, TXTHeaderViewerItems &Items) {
  Items.BeginItemsUpdate();
  // Cleared before filling, so a null message, which gives no rows, leaves the grid empty.
  Items.ClearFields();
  for (const THeaderRow &R : FillHeader(C, Now)) {
    auto F = std::make_unique<TXHeaderField>();
    F->SetName(R.Name);
    F->SetText(R.Text);
    F->SetInt(hfIndex, R.Index);
    F->SetHideInScroll(R.HideInScroll);
    F->SetBool(hfIsAddrList, R.IsAddrList);
    F->SetWStr(hfRfcID, R.RfcID);
    F->SetDword(hfNameHash, R.NameHash);
    F->SetBool(hfIsTagList, R.IsTagList);
    Items.AddField(std::move(F));
  }
  Items.EndItemsUpdate();
}

// A grid of 20 with a fitted picture of 48 gives 52; the same grid without the picture but with
// the button gives 34.
int THeaderBlock::WantedHeight(int GridHeight, int PictureHeight, bool FitToPicture, bool AttachButtonVisible) {
  int H = GridHeight;
  if (FitToPicture && PictureHeight > 0) H = std::max(H, PictureHeight);
  if (AttachButtonVisible) H = std::max(H, 30);
  return H + 4;
}

bool THeaderBlock::BlockVisible(bool HasMessage, bool HeaderOn, bool AttachButton, bool SecurityItems) {
  // With the header switched off, an attachment button or security items still keep the block
  // visible, but without a message nothing does.
  return HasMessage && (HeaderOn || AttachButton || SecurityItems);
}

// The caller owns the returned request. A null C is allowed and leads to the clicked text.
TMsgEditorCall *THeaderBlock::AddressClickRequest(TMsgContent *C, const std::u16string &HeaderName,
                                                  const std::u16string &ClickedText, TMailFolder *Folder, TUser *User) {
  // The header's values joined; GetFieldW finds standard and other headers by name.
  const std::u16string Joined = C ? TrimW(C->GetFieldW(HeaderName, u", ")) : std::u16string();
  auto *R = new TMsgEditorCall;
  R->SetField(u"to", Joined.empty() ? ClickedText : Joined);
  R->SetFolder(Folder);
  R->SetUser(User);
  return R;
}

void THeaderBlock::PostAddressClick(TMsgContent *C, const std::u16string &HeaderName,
                                    const std::u16string &ClickedText, TMailFolder *Folder, TUser *User) {
  // Tested before the request is built, so nothing is allocated that could not be delivered.
  if (!MainWindowServices().MainWindowExists()) return;
  PostMsgEditorCall(std::unique_ptr<TMsgEditorCall>(AddressClickRequest(C, HeaderName, ClickedText, Folder, User)));
}

std::u16string THeaderBlock::AddressUnderCursor(TMsgContent *C, bool GridVisible, bool EditorOpen,
                                                const std::u16string &Selected, const THeaderRow *Row) {
  if (!GridVisible || !EditorOpen) return {};
  const std::u16string Whole = Row ? Row->Text : std::u16string();
  // A selection of the whole field counts as no selection, so that the header's real values are
  // read below. Without a message there is nothing to read, and the selection is returned as it
  // is.
  if (!Selected.empty() && (Selected != Whole || !C)) return Selected;
  if (!C) return Selected;
  // The row's text may have the organisation appended and holds only one value, so address rows
  // are read from the message again and all values are joined.
  if (Row && Row->IsAddrList) {
    std::vector<std::u16string> Values;
    C->GetFieldListW(Row->RfcID, Row->Index, Values, true);
    if (!Values.empty()) return JoinComma(Values);
  }
  return Whole;
}

std::u16string THeaderBlock::URLOfText(const std::u16string &Text) {
  const std::string Narrow = Utf16ToUtf8(Text);
  // One mark for each UTF-8 byte, not for each UTF-16 unit; the link is therefore cut from Narrow
  // and converted afterwards.
  std::vector<std::uint8_t> Marks(Narrow.size() + 1, 1);
  if (Narrow.empty() || !MarkEmailAddresses(Narrow.c_str(), Marks.data())) return {};
  // From and To enclose the first unbroken run of link marks; later links in the text are ignored.
  std::size_t From = 0;
  while (From < Narrow.size() && Marks[From] != kLinkMark) ++From;
  std::size_t To = From;
  while (To < Narrow.size() && Marks[To] == kLinkMark) ++To;
  if (From >= To) return {};
  std::u16string Link = Utf8ToUtf16(Narrow.substr(From, To - From));
  if (Link.find(u':') == std::u16string::npos)
    Link = (Link.find(u'@') != std::u16string::npos ? u"mailto:" : u"http://") + Link;
  return Link;
}

THeaderPopupState THeaderBlock::PopupState(bool EditorHasSelection, const std::u16string &URL) {
  THeaderPopupState S;
  S.TextCopyEnabled = EditorHasSelection;
  S.URLOpenVisible = !URL.empty();
  // Compared without case, because URLOfText writes the prefix in lower case. The prefix is 7
  // characters long.
  S.AddressActionVisible = URL.size() >= 7 && CompareTextW(URL.substr(0, 7), u"MAILTO:") == 0;
  return S;
}

// The caller owns the request. Without a message it carries no subject.
TMsgEditorCall *THeaderBlock::AddressReplyRequest(TMsgContent *C, const std::u16string &Address, TMailFolder *Folder,
                                                  TUser *User) {
  auto *R = new TMsgEditorCall;
  R->SetField(u"to", Address);
  if (C) R->SetField(u"subject", ReplySubjectText(C->GetStdFieldW(kStdSubject), false));
  R->SetFolder(Folder);
  R->SetUser(User);
  return R;
}

void THeaderBlock::PostAddressReply(TMsgContent *C, const std::u16string &Address, TMailFolder *Folder, TUser *User) {
  // An empty address is dropped just like a missing main window.
  if (Address.empty() || !MainWindowServices().MainWindowExists()) return;
  PostMsgEditorCall(std::unique_ptr<TMsgEditorCall>(AddressReplyRequest(C, Address, Folder, User)));
}

std::u16string THeaderBlock::HistoryAddress(const std::u16string &Address, const std::u16string &URL) {
  std::u16string Want = URL;
  if (Want.size() >= 7 && CompareTextW(Want.substr(0, 7), u"MAILTO:") == 0) Want.erase(0, 7);
  Want = UpperCaseW(TrimW(Want));
  // A URL that is empty or only the prefix leaves nothing to look for, and the whole list is
  // returned.
  if (!Want.empty()) {
    std::unique_ptr<TStringList> L = SplitAddressListW(Address);
    for (int i = 0; L && i < L->Count(); ++i) {
      const std::u16string Entry = TrimW(L->Get(i));
      // Both sides are in upper case, and only the bare address of the entry is compared. In a
      // list of Ann and Bob, Bob's link returns Bob's entry with his name; the first match wins.
      if (UpperCaseW(ExtractAddressW(Entry)) == Want) return Entry;
    }
  }
  return Address;
}
