/*
 * Runs a template against an optional test message and shows the result. SetTemplate fills the
 * header list for the chosen mode, passes those values to a TPreviewTemplate, parses the text,
 * then updates the output view, the attachment pane and the options, and last writes changed
 * headers back. The header list is therefore both input and output of a run. During parsing the
 * processor calls back into the window through E for account switches and vCards. A new message,
 * viewer profile or mode goes through Refresh, which repeats the last text.
 */
#include "templates/ui/tpl_previewer.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "config/config_db.h"
#include "config/config_db_items.h"
#include "config/workplace_settings.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_settings.h"
#include "model/attachments.h"
#include "model/content_loader.h"
#include "msgformat/address_lists.h"
#include "msgformat/charset_registry.h"
#include "msgformat/html_text_utils.h"
#include "msgformat/mail_text_helpers.h"
#include "templates/builtin_macros.h"
#include "templates/rich_text_extender.h"
#include "widgets/ui/small_controls.h"

namespace {

QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

// Pictures larger than this are not shown.
constexpr qint64 kMaxPictureBytes = 16 << 20;
// A change of the mode refreshes the preview once the box has settled.
constexpr int kRefreshDelayMs = 0;

// The standard headers of the header list: template value and field name, in
// the order SetPreview reads them.
struct TStdHeader {
  std::int32_t Value;
  const char16_t *Name;
};
constexpr TStdHeader kStdHeaders[] = {
    {tvFrom, u"From"}, {tvReplyTo, u"Reply-to"}, {tvOrganization, u"Organization"}, {tvTo, u"To"},
    {tvCC, u"CC"},     {tvBCC, u"BCC"},
};
// Kept apart from kStdHeaders because SetPreview handles Subject between the two tables, through
// SetSubject.
constexpr TStdHeader kLaterHeaders[] = {
    {tvComments, u"Comments"}, {tvReturnPath, u"Return-path"}, {tvReferences, u"References"}};

std::u16string Joined(const std::vector<std::u16string> &L) {
  std::u16string R;
  for (const auto &S : L) {
    if (!R.empty()) R += u", ";
    R += S;
  }
  return R;
}

// The reply's To: the Reply-To, with the From's display name in front of a
// bare Reply-To address unless the account asks for the address alone.
std::u16string ReplyRecipient(TMsgContent &M, TUser *U) {
  const std::u16string Reply = M.GetFieldW(u"Reply-To", u", ");
  const std::u16string From = M.GetFieldW(u"From", u", ");
  // With no Reply-To the answer goes to From unchanged; the account is not consulted.
  if (Reply.empty()) return From;
  if (!U || TAccountSettings(*U).Get_NoFromInReply()) return Reply;
  std::u16string RName, RAddr;
  SplitAddressW(Reply, RName, RAddr);
  // A Reply-To with a display name of its own is kept whole. A name equal to the address counts as
  // no name.
  if (!RName.empty() && RName != RAddr) return Reply;
  std::u16string FName, FAddr;
  SplitAddressW(From, FName, FAddr);
  // From has no usable name to lend, so the bare address is returned, or the whole Reply-To text
  // when the split found no address.
  if (FName.empty() || FName == FAddr) return RAddr.empty() ? Reply : RAddr;
  return QuoteIfNeededW(FName) + u"<" + (RAddr.empty() ? Reply : RAddr) + u">";
}

// Positive is checked and negative unchecked. Zero gives the partly checked state, for which
// OptionsAsMacros writes no macro.
void SetTriState(QCheckBox *B, std::int32_t V) {
  B->setCheckState(V > 0 ? Qt::Checked : V < 0 ? Qt::Unchecked : Qt::PartiallyChecked);
}

// Wraps the value in double quotes and doubles each quote inside it, so a"b becomes "a""b".
std::u16string QuotedMacroValue(const std::u16string &S) {
  std::u16string R = u"\"";
  for (char16_t c : S) {
    R += c;
    if (c == u'"') R += c;
  }
  return R + u"\"";
}

// Whether the text names the path as a whole word: not as the start of a
// longer name.
bool NamedIn(const std::u16string &Text, const QString &Path) {
  const std::u16string P = Path.toStdU16String();
  // A match followed by another character, such as /a/p.png inside /a/p.png2, does not settle the
  // answer: the search goes on one position later, so a whole mention further on still counts.
  for (std::size_t i = Text.find(P); i != std::u16string::npos; i = Text.find(P, i + 1)) {
    const std::size_t End = i + P.size();
    if (End == Text.size()) return true;
    const char16_t c = Text[End];
    if (c == u'"' || c == u'\'' || c == u' ' || c == u'>' || c == u')' || c == u'\r' || c == u'\n' || c == u'\t')
      return true;
  }
  return false;
}

bool InList(const std::vector<std::u16string> &L, const std::u16string &S) {
  return std::any_of(L.begin(), L.end(), [&](const std::u16string &E) { return CompareTextW(E, S) == 0; });
}

}  // namespace

// ---- TPreviewTemplate

TPreviewTemplate::TPreviewTemplate(TTemplatePreviewer *AE) : E(AE) {}

// Defined here because the header only forward-declares TDataContainer, and the unique_ptr needs
// the complete type to delete it.
TPreviewTemplate::~TPreviewTemplate() = default;

// Stores each value twice: in the template's own fields, which macros may change, and in
// StoredFields, the baseline that CheckInHeaders compares against. Along the way it builds
// _StdFields, the list of names that CheckInHeaders treats as standard.
void TPreviewTemplate::SetPreview(TTemplatePreviewer *AE) {
  E = AE;
  _StdFields.clear();
  StoredFields = std::make_unique<TDataContainer>();
  for (const TStdHeader &H : kStdHeaders) {
    _StdFields += u'\x01';
    _StdFields += H.Name;
    const std::u16string V = E->HeaderValue(H.Name);
    SetWStr(H.Value, V);
    StoredFields->SetWStr(H.Value, V);
  }
  const std::u16string Subject = E->HeaderValue(u"Subject");
  StoredFields->SetWStr(tvSubject, Subject);
  SetSubject(Subject, false);
  for (const TStdHeader &H : kLaterHeaders) {
    _StdFields += u'\x01';
    _StdFields += H.Name;
    const std::u16string V = E->HeaderValue(H.Name);
    SetWStr(H.Value, V);
    StoredFields->SetWStr(H.Value, V);
  }
  // Each name so far has a separator only in front, so the last \x01 closes the list. With one on
  // both sides, a search for \x01TO\x01 finds the To field but not the end of REPLY-TO. Upper case
  // matches the upper-cased search key.
  _StdFields += u"\x01Subject\x01";
  _StdFields = UpperCaseW(_StdFields);
}

void TPreviewTemplate::SetUser(TUser *AUser) {
  SetAccountData(AUser, Folder());
  // While OKUserChange is off the account is set without touching UserChanged or the account box.
  if (OKUserChange) {
    UserChanged = true;
    E->SelectAccount(AUser);
  }
}

// Macros that matter only as options of the message are recorded here and expand to nothing. The
// remaining ones go to TAccountTemplate, whose text is returned.
std::u16string TPreviewTemplate::ProcessMacro(const std::u16string &AMacro, std::uint32_t MacroID,
                                              TMacroParams &Params) {
  // Swallowed without effect in the preview. The IDs are static, so they are worked out once, on
  // the first call.
  static const std::uint32_t kIgnored[] = {MacroNameID(u"QUOTESTYLE"), MacroNameID(u"MSGID"),
                                           MacroNameID(u"SINGLERE"), MacroNameID(u"LOCKHEADERS"),
                                           MacroNameID(u"UNIQUEID")};
  static const std::uint32_t kPgpMime = MacroNameID(u"PGPMIME"), kAutoPgpMime = MacroNameID(u"AUTOPGPMIME"),
                             kNoPgpMime = MacroNameID(u"NOPGPMIME"), kClearSign = MacroNameID(u"CLEARSIGN"),
                             kAttachVCard = MacroNameID(u"ATTACHVCARD"),
                             kDontAttach = MacroNameID(u"DONTATTACHVCARD"), kDetach = MacroNameID(u"DETACHVCARD");
  if (std::find(std::begin(kIgnored), std::end(kIgnored), MacroID) != std::end(kIgnored)) return {};
  // ShowOptions reads this value back by range: above 10 is On, exactly 1 is Auto, below 0 is Off.
  // A later macro overwrites an earlier one, so the last in the template wins.
  if (MacroID == kPgpMime) {
    SetInt(tvPgpMimeMode, 100);
    return {};
  }
  if (MacroID == kAutoPgpMime) {
    SetInt(tvPgpMimeMode, 1);
    return {};
  }
  if (MacroID == kNoPgpMime || MacroID == kClearSign) {
    SetInt(tvPgpMimeMode, -1);
    return {};
  }
  if (MacroID == kAttachVCard || MacroID == kDontAttach || MacroID == kDetach) {
    const bool Attach = MacroID == kAttachVCard;
    // Without parameters the macro switches the AttachVCard flag; with parameters it adds names to
    // or removes them from VCards and leaves the flag alone.
    if (Params.Count() == 0) {
      E->AttachVCard = Attach;
      return {};
    }
    for (int i = 0; i < Params.Count(); ++i) {
      const std::u16string N = TrimW(Params.Get(i));
      if (N.empty()) continue;
      auto &L = E->VCards;
      auto It = std::find_if(L.begin(), L.end(), [&](const std::u16string &S) { return CompareTextW(S, N) == 0; });
      // A name already listed is not added twice. Keeping the list sorted means that SetTemplate,
      // which compares the old and new lists, sees no change when a template merely names the same
      // cards in another order.
      if (Attach && It == L.end()) {
        L.push_back(N);
        std::sort(L.begin(), L.end(), [](const auto &A, const auto &B) { return CompareTextW(A, B) < 0; });
      } else if (!Attach && It != L.end()) {
        L.erase(It);
      }
    }
    return {};
  }
  // The base class may switch the account while it handles a macro. Comparing before and after
  // catches this whichever macro caused it, and the account box then follows.
  TUser *Before = Account();
  std::u16string R = TAccountTemplate::ProcessMacro(AMacro, MacroID, Params);
  if (OKUserChange && Account() != Before) {
    UserChanged = true;
    E->SelectAccount(Account());
  }
  return R;
}

// Only values that differ from the baseline are written, so rows the template left alone keep
// their text. Before SetPreview has run there is no baseline and nothing is done.
void TPreviewTemplate::CheckInHeaders() {
  if (!StoredFields) return;
  for (const TStdHeader &H : kStdHeaders)
    if (GetWStr(H.Value) != StoredFields->GetWStr(H.Value)) E->SetHeaderValue(H.Name, GetWStr(H.Value));
  if (GetWStr(tvSubject) != StoredFields->GetWStr(tvSubject)) E->SetHeaderValue(u"Subject", GetWStr(tvSubject));
  for (const TStdHeader &H : kLaterHeaders)
    if (GetWStr(H.Value) != StoredFields->GetWStr(H.Value)) E->SetHeaderValue(H.Name, GetWStr(H.Value));
  // Rows outside the standard fields have no baseline. They take the processor's value for a
  // header of that name; a negative slot or an empty value leaves the row as it is.
  for (const std::u16string &Name : E->HeaderNames()) {
    if (_StdFields.find(u'\x01' + UpperCaseW(Name) + u'\x01') != std::u16string::npos) continue;
    const std::int32_t Slot = FindHeader(Name, false);
    if (Slot < 0) continue;
    const std::u16string V = GetWStr(tvHeaderValue + Slot);
    if (!V.empty()) E->SetHeaderValue(Name, V);
  }
}

// ---- TPreviewHtmlView

TPreviewHtmlView::TPreviewHtmlView(QWidget *Parent) : render::THtmlPaneView(Parent) {
  OnImage = [this](const std::u16string &Src) {
    if (!OnPicture) return QByteArray();
    return OnPicture(QUrl(QString::fromStdU16String(Src)).toString(QUrl::PreferLocalFile));
  };
}

// ---- TTemplatePreviewer

TTemplatePreviewer::TTemplatePreviewer(QWidget *Owner) : QWidget(Owner, Qt::Window) {
  setWindowTitle(QStringLiteral("Preview Template"));
  auto *L = new QVBoxLayout(this);

  auto *pnCaption = new QWidget(this);
  auto *C = new QHBoxLayout(pnCaption);
  C->addWidget(new QLabel(QStringLiteral("Drag and drop a test (original) message here"), pnCaption), 1);
  C->addWidget(new QLabel(QStringLiteral("Messaging mode"), pnCaption));
  cbMode = new QComboBox(pnCaption);
  // Mode() depends on this order: index 1 is a new message, 2 a forward, and anything else a
  // reply.
  cbMode->addItems({QStringLiteral("Reply "), QStringLiteral("New Message"), QStringLiteral("Forward")});
  C->addWidget(cbMode);
  L->addWidget(pnCaption);

  Book = new QTabWidget(this);
  L->addWidget(Book, 1);

  // "Message": the header list, the body and the attachments under a splitter.
  auto *Msg = new QWidget(Book);
  auto *ML = new QVBoxLayout(Msg);
  xtHeader = new QTreeWidget(Msg);
  xtHeader->setColumnCount(2);
  xtHeader->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Value")});
  xtHeader->setRootIsDecorated(false);
  // The setting holds field names separated by carriage returns; trimming each piece also removes
  // a line feed left over from a CR LF pair. When no name remains, the four defaults below are
  // shown.
  const QStringList Visible = Q(WorkplaceSettings().TemplatePreviewHeaders).split(QLatin1Char('\r'),
                                                                                  Qt::SkipEmptyParts);
  std::vector<std::u16string> Shown;
  for (const QString &S : Visible) Shown.push_back(S.trimmed().toStdU16String());
  if (Shown.empty()) Shown = {u"FROM", u"TO", u"CC", u"Subject"};
  for (const char16_t *N : {u"From", u"Reply-to", u"Organization", u"To", u"CC", u"BCC", u"Subject", u"Comments",
                            u"Return-path", u"References"}) {
    // All ten rows are created and the unwanted ones only hidden, because HeaderValue and
    // SetHeaderValue work on the rows: a field without one would reach the template empty and drop
    // whatever the template set.
    auto *I = new QTreeWidgetItem(xtHeader, {Q(N), QString()});
    I->setFlags(I->flags() | Qt::ItemIsEditable);
    I->setHidden(!InList(Shown, N));
  }
  ML->addWidget(xtHeader);
  pnSplit = new QSplitter(Qt::Vertical, Msg);
  pnEditor = new QWidget(pnSplit);
  auto *EL = new QVBoxLayout(pnEditor);
  EL->setContentsMargins(0, 0, 0, 0);
  eText = new QPlainTextEdit(pnEditor);
  eText->setReadOnly(true);
  EL->addWidget(eText);
  pnFiles = new QWidget(pnSplit);
  auto *FL = new QVBoxLayout(pnFiles);
  FL->setContentsMargins(0, 0, 0, 0);
  lvFiles = new QListWidget(pnFiles);
  FL->addWidget(lvFiles);
  pnSplit->addWidget(pnEditor);
  pnSplit->addWidget(pnFiles);
  pnFiles->hide();
  ML->addWidget(pnSplit, 1);
  Book->addTab(Msg, QStringLiteral("Message"));

  // "Options": what the template set.
  auto *Opt = new QWidget(Book);
  auto *OL = new QVBoxLayout(Opt);
  auto *Form = new QFormLayout;
  cbUser = new QComboBox(Opt);
  cbCharset = new QComboBox(Opt);
  cbPriority = new QComboBox(Opt);
  // The order is shared with ShowOptions, which selects by index, and with the Priorities table in
  // OptionsAsMacros. Change all three together.
  cbPriority->addItems(
      {QStringLiteral("No change"), QStringLiteral("Normal"), QStringLiteral("High"), QStringLiteral("Low")});
  Form->addRow(QStringLiteral("Active account:"), cbUser);
  Form->addRow(QStringLiteral("Character set:"), cbCharset);
  Form->addRow(QStringLiteral("Priority:"), cbPriority);
  OL->addLayout(Form);
  // Boxes start partly checked, meaning the template has not set the option.
  auto Check = [&](const char *Caption) {
    auto *B = new QCheckBox(QString::fromLatin1(Caption), Opt);
    B->setTristate(true);
    B->setCheckState(Qt::PartiallyChecked);
    OL->addWidget(B);
    return B;
  };
  cbRRQ = Check("Confirm Receipt");
  cbRCR = Check("Confirm Reading");
  cbSign = Check("Sign when completed");
  cbEncrypt = Check("Encrypt when completed");
  cbUseSMIME = Check("Use S/MIME");
  cbUsePGP = Check("Use PGP");
  cbSplit = Check("Split into multiple parts (if needed)");
  auto *G = new QGroupBox(QStringLiteral("PGP/MIME mode"), Opt);
  auto *GL = new QHBoxLayout(G);
  cbPGPMIMEauto = new QRadioButton(QStringLiteral("Auto"), G);
  cbPGPMIMEon = new QRadioButton(QStringLiteral("On"), G);
  cbPGPMIMEoff = new QRadioButton(QStringLiteral("Off"), G);
  gPGPMIME = new QButtonGroup(G);
  for (QRadioButton *R : {cbPGPMIMEauto, cbPGPMIMEon, cbPGPMIMEoff}) {
    GL->addWidget(R);
    gPGPMIME->addButton(R);
  }
  OL->addWidget(G);
  bCopy = new QPushButton(QStringLiteral("Copy as Macros"), Opt);
  OL->addWidget(bCopy);
  OL->addStretch(1);
  Book->addTab(Opt, QStringLiteral("Options"));

  connect(bCopy, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(Q(OptionsAsMacros())); });
  // Connected after the items were added, so filling the box starts no run during construction.
  connect(cbMode, &QComboBox::currentIndexChanged, this, [this] {
    // The window is the timer's context, so a pending refresh is dropped when the window is
    // destroyed. Exceptions are caught inside the callback because Qt does not support them
    // passing through its event loop.
    QTimer::singleShot(kRefreshDelayMs, this, [this] {
      try {
        Refresh();
      } catch (const Exception &E) {
        ErrorBox(E.Message());
      }
    });
  });

  // Must exist before the window is moved or resized, since both event handlers start it. Being
  // single-shot and restarted by each event, it stores the placement once, 200 ms after the last
  // movement.
  fPlacementTimer = new QTimer(this);
  fPlacementTimer->setSingleShot(true);
  fPlacementTimer->setInterval(200);
  connect(fPlacementTimer, &QTimer::timeout, this, [this] { StorePlacement(); });
  const TWorkplaceSettings &W = WorkplaceSettings();
  // Coordinates down to -99 are accepted, so a window slightly off the left or top edge returns to
  // its place. With either one lower, the position is left to the system.
  if (W.TemplatePreviewX >= -99 && W.TemplatePreviewY >= -99) move(W.TemplatePreviewX, W.TemplatePreviewY);
  if (W.TemplatePreviewSizeX >= -99 && W.TemplatePreviewSizeY >= -99 && W.TemplatePreviewSizeX > 0 &&
      W.TemplatePreviewSizeY > 0)
    resize(W.TemplatePreviewSizeX, W.TemplatePreviewSizeY);
  // Drops a store that applying the saved placement may have started.
  fPlacementTimer->stop();
}

// Defined here for the same reason as the processor's destructor: TMsgContent is incomplete in the
// header.
TTemplatePreviewer::~TTemplatePreviewer() = default;

// The default also covers index -1, when nothing is selected.
TTplPreviewMode TTemplatePreviewer::Mode() const {
  switch (cbMode->currentIndex()) {
    case 1: return tpmNewMsg;
    case 2: return tpmForward;
    default: return tpmReply;
  }
}

QTreeWidgetItem *TTemplatePreviewer::HeaderItem(const std::u16string &Name) const {
  for (int i = 0; i < xtHeader->topLevelItemCount(); ++i) {
    QTreeWidgetItem *I = xtHeader->topLevelItem(i);
    if (CompareTextW(I->text(0).toStdU16String(), Name) == 0) return I;
  }
  return nullptr;
}

std::u16string TTemplatePreviewer::HeaderValue(const std::u16string &Name) const {
  const QTreeWidgetItem *I = HeaderItem(Name);
  return I ? I->text(1).toStdU16String() : std::u16string();
}

// A name without a row is ignored; no row is added for it.
void TTemplatePreviewer::SetHeaderValue(const std::u16string &Name, const std::u16string &Value) {
  if (QTreeWidgetItem *I = HeaderItem(Name)) I->setText(1, Q(Value));
}

std::vector<std::u16string> TTemplatePreviewer::HeaderNames() const {
  std::vector<std::u16string> N;
  for (int i = 0; i < xtHeader->topLevelItemCount(); ++i)
    N.push_back(xtHeader->topLevelItem(i)->text(0).toStdU16String());
  return N;
}

// SetTemplate returns early for an unchanged text, so the remembered one is first replaced by
// control characters that no ordinary template consists of. The copy is needed because that
// overwrites fTemplate. An empty template runs this way too.
void TTemplatePreviewer::Refresh() {
  const std::u16string T = fTemplate;
  fTemplate = u"\x01\x03\x02";
  SetTemplate(T);
}

void TTemplatePreviewer::SetMsg(TMailFolder *AFolder, std::int32_t APos) {
  if (AFolder) {
    // The old message is dropped before loading, so a failed load leaves no message instead of the
    // previous one. The folder is kept even then and still supplies the account data.
    fMsg.reset();
    fFolder = AFolder;
    TMsgContentLoader Loader;
    try {
      fMsg = Loader.LoadFromFolderByIndex(AFolder, APos);
    } catch (const Exception &) {
      fMsg.reset();  // the preview runs without an original
    }
  }
  Refresh();
}

void TTemplatePreviewer::SetMsgContent(std::unique_ptr<TMsgContent> AMsg) {
  fMsg = std::move(AMsg);
  // Read from the member, since AMsg is empty after the move. A null message clears the folder as
  // well.
  fFolder = fMsg ? fMsg->Folder : nullptr;
  Refresh();
}

void TTemplatePreviewer::SetViewerProfile(std::uint32_t V) {
  fViewerProfile = V;
  Refresh();
}

// Entry 0 carries no account and is the fallback for a null or unlisted one. The pointers kept as
// item data are only compared here, not followed.
void TTemplatePreviewer::SelectAccount(TUser *U) {
  int Idx = 0;
  for (int i = 1; U && i < cbUser->count(); ++i)
    if (cbUser->itemData(i).value<quintptr>() == reinterpret_cast<quintptr>(U)) Idx = i;
  cbUser->setCurrentIndex(Idx);
}

void TTemplatePreviewer::FillUsers() {
  if (cbUser->count() == 0) {
    cbUser->addItem(Q(GetLngString(3007)), QVariant::fromValue<quintptr>(0));
    std::vector<TUser *> Open;
    // Accounts whose OKPassword() fails are left out of the box.
    for (TUser *U : UsersList())
      if (U && U->OKPassword()) Open.push_back(U);
    std::sort(Open.begin(), Open.end(), [](TUser *A, TUser *B) { return CompareTextW(A->Name(), B->Name()) < 0; });
    for (TUser *U : Open) cbUser->addItem(Q(U->Name()), QVariant::fromValue(reinterpret_cast<quintptr>(U)));
  }
  if (cbCharset->count() == 0) FillXlatCombo(*cbCharset, Q(GetLngString(3007)));
}

void TTemplatePreviewer::SetTemplate(const std::u16string &Text) {
  if (Text == fTemplate) return;
  // Stored before the run because ImageData checks file names against fTemplate while the HTML
  // view asks for pictures.
  fTemplate = Text;
  ++fRuns;
  const bool Html = IsHtmlText(Text);
  // Macros change VCards and AttachVCard directly during Parse, so both start empty for each run.
  // The old values are kept to tell afterwards whether the attachment pane needs rebuilding.
  const std::vector<std::u16string> OldVCards = VCards;
  const bool OldAttachVCard = AttachVCard;
  VCards.clear();
  AttachVCard = false;
  // The account box must be filled before parsing, because an account macro selects an entry in it
  // through SelectAccount.
  FillUsers();

  TPreviewTemplate T(this);
  // A value outside the priorities that ShowOptions knows. If no macro replaces it, the box falls
  // through to "No change"; zero could not serve, as it stands for Normal.
  T.SetInt(tvPriority, std::numeric_limits<std::int32_t>::max());
  // Gives the owner the chance to set User, which is read right after.
  if (OnUserNeeded) OnUserNeeded();
  // The message's own folder comes first; fFolder serves when there is no message or it has no
  // folder.
  TMailFolder *Folder = fMsg && fMsg->Folder ? fMsg->Folder : fFolder;
  T.SetAccountData(User, Folder);
  // Switched on only now, so that the starting account does not count as a change made by the
  // template.
  T.OKUserChange = true;

  // The senders: the folder's own when it has any, else the account's.
  {
    // A temporary processor works out the sender fields. T receives them later with the rest of
    // the header list, in SetPreview.
    TAccountTemplate S;
    S.SetAccountData(User, Folder);
    SetHeaderValue(u"From", S.GetWStr(tvFrom));
    SetHeaderValue(u"Reply-to", S.GetWStr(tvReplyTo));
  }
  // A forward or a reply without a test message changes none of these rows, so they keep what they
  // held before.
  switch (Mode()) {
    case tpmNewMsg:
      SetHeaderValue(u"Subject", u"");
      SetHeaderValue(u"References", u"");
      break;
    case tpmForward:
      if (fMsg) {
        std::vector<std::u16string> Subjects;
        fMsg->GetFieldListW(u"Subject", 7, Subjects, true);
        // Several subjects are joined with commas: "A" and "B" give "Fwd: A, B".
        SetHeaderValue(u"Subject", u"Fwd: " + Joined(Subjects));
        SetHeaderValue(u"References", TrimW(fMsg->GetFieldW(u"Message-ID", u" ")));
      }
      break;
    case tpmReply:
      if (fMsg) {
        SetHeaderValue(u"To", ReplyRecipient(*fMsg, User));
        SetHeaderValue(u"Subject", u"Re: " + StripReplyPrefix(fMsg->GetFieldW(u"Subject", u", ")));
        SetHeaderValue(u"References", TrimW(fMsg->GetFieldW(u"Message-ID", u" ")));
      }
      break;
  }

  T.SetBool(tvUseHtmlPart, true);
  T.SetBool(tvCanShowHtml, Html);
  if (fMsg) T.TTemplateProcessor::AssignMsg(fMsg.get(), true);
  // Has to follow AssignMsg and the filling of the rows above: the header list's values then
  // replace any set earlier under the same keys, and the baseline matches what the template starts
  // from.
  T.SetPreview(this);

  eText->clear();
  std::string Charset;
  if (fMsg) {
    TAbstractXLAT *X = fMsg->GetDefaultXTable(true);
    if (X && X != XlatTables().DefaultXlat()) Charset = X->Charset;
  }
  TTemplateRichTextExtenderHtmlRtf *Ext = nullptr;
  if (Html) {
    auto E = std::make_unique<TTemplateRichTextExtenderHtmlRtf>(&T, false, Charset);
    // T owns the extender. The plain pointer is kept to read the collected fragments after Parse.
    Ext = E.get();
    T.fRTExtender = std::move(E);
  }
  std::u16string O = T.Parse(Text);
  if (Html && Ext) {
    // Each placeholder stands for one of the original's HTML fragments.
    std::size_t Next = 0;
    for (std::size_t p = O.find(kRichTextPlaceholder); p != std::u16string::npos;
         p = O.find(kRichTextPlaceholder, p)) {
      // Fragments are used in order. Stepping past the inserted text keeps a placeholder inside a
      // fragment from consuming the next one. When the fragments run out, the placeholder is
      // simply removed, which shortens the text, so the loop still ends.
      std::u16string Frag;
      if (Next < Ext->fwsl.size()) Frag = QString::fromStdString(Ext->fwsl[Next++]).toStdU16String();
      if (!Frag.empty() && Frag[0] == kRichTextPlaceholder) Frag.erase(0, 1);
      O.replace(p, 1, Frag);
      p += Frag.size();
    }
  }
  ShowOutput(T, std::move(O), Html);

  // Attachments.
  bool Differs = OldAttachVCard != AttachVCard || OldVCards != VCards ||
                 Attachments.size() != T.TTemplateProcessor::FilesToAttachW.size();
  // The sizes are known to be equal once this loop runs, since a difference there has already set
  // Differs; the index is thus valid in both lists.
  for (std::size_t i = 0; !Differs && i < Attachments.size(); ++i) Differs = Attachments[i] != T.TTemplateProcessor::FilesToAttachW[i];
  if (Differs) {
    Attachments = T.TTemplateProcessor::FilesToAttachW;
    FillAttachPane();
  }
  ShowOptions(T);
  // Comes after Parse, as only then do the processor's fields hold what the template set.
  T.CheckInHeaders();
}

void TTemplatePreviewer::ShowOutput(TPreviewTemplate &, std::u16string O, bool Html) {
  TConfigDB *DB = GetConfigDB();
  TMsgViewerProfile *P = DB ? DB->GetViewerProfileByDword(fViewerProfile) : nullptr;
  // Without a configuration database or a matching profile, the text box's own font is used and
  // Ink stays invalid, which leaves the HTML view's colour untouched.
  QFont Body = eText->font();
  QColor Ink;
  if (P) {
    const TFontDesc &F = P->ViewSettings().Fonts[0];
    if (!F.Name.empty()) Body.setFamily(Q(F.Name));
    if (F.Size > 0) Body.setPointSize(F.Size);
    // Red is in the lowest byte, so 0x0000FF is pure red. The HTML branch packs the colour back in
    // the same order.
    Ink = QColor(F.Color & 0xFF, (F.Color >> 8) & 0xFF, (F.Color >> 16) & 0xFF);
  }
  if (Html) {
    // Created with the first HTML output and then kept. Later runs only show or hide it.
    if (!eHtmlText) {
      eHtmlText = new TPreviewHtmlView(pnEditor);
      eHtmlText->OnPicture = [this](const QString &Name) { return ImageData(Name); };
      pnEditor->layout()->addWidget(eHtmlText);
    }
    eText->hide();
    render::TViewerFont &F = eHtmlText->Viewer().Font;
    F.Name = Body.family().toStdU16String();
    // Converts points to pixels at 96 per inch. Adding 36, half the divisor, rounds to the
    // nearest: 11 points give (1056 + 36) / 72 = 15, where plain division would give 14.
    F.Height = Body.pixelSize() > 0 ? Body.pixelSize() : (Body.pointSize() * 96 + 36) / 72;
    if (Ink.isValid()) F.Color = Ink.red() | Ink.green() << 8 | Ink.blue() << 16;
    eHtmlText->ShowHtml(O);
    eHtmlText->show();
  } else {
    if (eHtmlText) eHtmlText->hide();
    eText->setFont(Body);
    eText->setPlainText(Q(O));
    eText->show();
  }
}

void TTemplatePreviewer::ShowOptions(TPreviewTemplate &T) {
  SetTriState(cbRRQ, T.GetInt(tvRcptConfirm));
  SetTriState(cbRCR, T.GetInt(tvReadConfirm));
  SetTriState(cbSign, T.GetInt(tvSignComplete));
  SetTriState(cbEncrypt, T.GetInt(tvEncryptComplete));
  SetTriState(cbUseSMIME, T.GetInt(tvUseSMIME));
  SetTriState(cbUsePGP, T.GetInt(tvUsePGP));
  SetTriState(cbSplit, T.GetInt(tvSplit));
  const std::int32_t Pgp = T.GetInt(TPreviewTemplate::tvPgpMimeMode);
  // An exclusive group does not let its checked button be cleared, so exclusivity is lifted while
  // the three are set. With mode 0 none stays checked, which clears the previous run's choice.
  gPGPMIME->setExclusive(false);
  cbPGPMIMEauto->setChecked(Pgp == 1);
  cbPGPMIMEon->setChecked(Pgp > 10);
  cbPGPMIMEoff->setChecked(Pgp < 0);
  gPGPMIME->setExclusive(true);

  // After an account switch SelectAccount has already chosen the entry. Otherwise the previous
  // run's selection is cleared.
  if (!T.UserChanged) cbUser->setCurrentIndex(0);
  const std::u16string CS = TrimW(T.GetWStr(tvCharset));
  int CsIdx = 0;
  if (!CS.empty()) {
    // An unknown name and the program's default table both end at entry 0, as if no character set
    // had been given.
    TAbstractXLAT *X = XlatTables().GetXlatByName(QString::fromStdU16String(CS).toStdString());
    if (X && X != XlatTables().DefaultXlat()) {
      CsIdx = cbCharset->findData(QString::fromStdString(X->Charset));
      // A valid table missing from the box is appended, so the template's choice can still be
      // shown and copied.
      if (CsIdx < 0) {
        cbCharset->addItem(QString::fromStdString(X->Charset), QString::fromStdString(X->Charset));
        CsIdx = cbCharset->count() - 1;
      }
    }
  }
  cbCharset->setCurrentIndex(CsIdx);
  switch (T.GetInt(tvPriority)) {
    case -10: cbPriority->setCurrentIndex(3); break;
    case 0: cbPriority->setCurrentIndex(1); break;
    case 10: cbPriority->setCurrentIndex(2); break;
    default: cbPriority->setCurrentIndex(0); break;
  }
}

void TTemplatePreviewer::FillAttachPane() {
  lvFiles->clear();
  if (AttachVCard) lvFiles->addItem(Q(GetLngString(3008)));
  for (const std::u16string &V : VCards) lvFiles->addItem(Q(FormatW(GetLngString(3009), {V})));
  for (const std::u16string &F : Attachments)
    lvFiles->addItem(QFileInfo::exists(Q(F)) ? Q(F) : QStringLiteral("[NOT FOUND] ") + Q(F));
  const bool Want = lvFiles->count() > 0;
  // True only when the pane has to change state. If it is already shown or hidden as wanted, the
  // user's splitter position stays untouched.
  if (pnFiles->isHidden() == Want) {
    if (Want) {
      // D is the height left below the header list. A pane that would take nearly all of it gets a
      // fifth instead: with D at 400 and sizes adding up to 380, the split becomes 300 and 80.
      const int D = Book->widget(0)->height() - xtHeader->height();
      if (pnFiles->height() > D - 20) {
        const int H = D / 5;
        QList<int> Sizes = pnSplit->sizes();
        if (Sizes.size() == 2) pnSplit->setSizes({std::max(0, Sizes[0] + Sizes[1] - H), H});
      }
    }
    pnFiles->setVisible(Want);
    // In a QSplitter, handle 1 is the one between the first and second widget.
    if (QSplitterHandle *H = pnSplit->handle(1)) H->setVisible(Want);
  }
}

std::u16string TTemplatePreviewer::OptionsAsMacros() const {
  std::u16string Out, Line;
  // Line follows the text since the last break. With 50 characters in it, a macro of 15 would make
  // 65, over the limit of 60, so the break goes in first. A macro is never split; one longer than
  // 60 gets a line to itself.
  auto Append = [&](const std::u16string &M) {
    if (!Line.empty() && Line.size() + M.size() > 60) {
      Out += u"%-\n";
      Line.clear();
    }
    Out += M;
    Line += M;
  };
  if (cbUser->currentIndex() > 0) Append(u"%Account=" + QuotedMacroValue(cbUser->currentText().toStdU16String()));
  if (cbCharset->currentIndex() > 0) {
    const QString N = cbCharset->currentData().toString();
    // The item data holds the charset name; the caption is the fallback for an entry without data.
    Append(u"%Charset=" + QuotedMacroValue((N.isEmpty() ? cbCharset->currentText() : N).toStdU16String()));
  }
  static const char16_t *const Priorities[] = {u"", u"Normal", u"High", u"Low"};
  if (cbPriority->currentIndex() > 0)
    Append(u"%Priority=" + QuotedMacroValue(Priorities[cbPriority->currentIndex()]));
  const std::pair<QCheckBox *, const char16_t *> Boxes[] = {
      {cbRRQ, u"RcptConfirm"},         {cbRCR, u"ReadConfirm"}, {cbSign, u"SignComplete"},
      {cbEncrypt, u"EncryptComplete"}, {cbUseSMIME, u"UseSMIME"}, {cbUsePGP, u"UsePGP"},
      {cbSplit, u"Split"}};
  // A partly checked box adds nothing, so the copied text holds only options that are set on or
  // off.
  for (const auto &[B, Name] : Boxes) {
    if (B->checkState() == Qt::Checked) Append(std::u16string(u"%") + Name);
    if (B->checkState() == Qt::Unchecked) Append(std::u16string(u"%No") + Name);
  }
  if (cbPGPMIMEauto->isChecked()) Append(u"%AutoPGPMime");
  if (cbPGPMIMEon->isChecked()) Append(u"%PGPMime");
  if (cbPGPMIMEoff->isChecked()) Append(u"%NoPGPMime");
  return Out;
}

// Looks for a picture in a fixed order: the built-in name, a part of the test message, then a file
// on disk. Empty bytes mean no picture. A file path must equal its cleaned form, so /a/../b.png is
// refused, as cleaning makes it /b.png.
QByteArray TTemplatePreviewer::ImageData(const QString &Name) const {
  if (Name.isEmpty()) return {};
  if (Name.compare(QStringLiteral("htm_noimage.bmp"), Qt::CaseInsensitive) == 0) {
    // The built-in picture of a missing image: a small grey square.
    QImage I(16, 16, QImage::Format_RGB32);
    I.fill(QColor(192, 192, 192));
    QByteArray B;
    QBuffer Buf(&B);
    Buf.open(QIODevice::WriteOnly);
    I.save(&Buf, "PNG");
    return B;
  }
  if (fMsg) {
    if (TAttach *A = fMsg->FindPart(Name.toStdU16String())) {
      // The size is tested before the part is written out, to spare the work, and again on the
      // result, since the written data may differ in length from the stated size.
      if (A->Size() > kMaxPictureBytes) return {};
      TMemoryStream S;
      if (!A->WriteToStream(S) || S.GetSize() > kMaxPictureBytes) return {};
      return QByteArray(S.DataString().data(), static_cast<qsizetype>(S.DataString().size()));
    }
  }
  // A file only when the template itself names it by its full, clean path.
  if (!Name.startsWith(QLatin1Char('/')) || QDir::cleanPath(Name) != Name || !NamedIn(fTemplate, Name))
    return {};
  QFile F(Name);
  // Directories and other things that are not regular files are refused before opening.
  if (!QFileInfo(F).isFile() || F.size() > kMaxPictureBytes || !F.open(QIODevice::ReadOnly)) return {};
  // The limit applies to the read itself too, in case the file has grown since its size was
  // checked.
  return F.read(kMaxPictureBytes);
}

std::u16string TTemplatePreviewer::ShownText() const {
  // isHidden tells which view ShowOutput chose even while the window itself is not on screen,
  // where isVisible would be false for both.
  if (eHtmlText && !eHtmlText->isHidden()) return eHtmlText->ShownText();
  return eText->toPlainText().toStdU16String();
}

// x() and y() include the window frame, as move() expects, while width() and height() leave it
// out, as resize() does, so a restored window does not drift or grow.
void TTemplatePreviewer::StorePlacement() {
  TWorkplaceSettings &W = WorkplaceSettings();
  W.TemplatePreviewX = x();
  W.TemplatePreviewY = y();
  W.TemplatePreviewSizeX = width();
  W.TemplatePreviewSizeY = height();
}

void TTemplatePreviewer::keyPressEvent(QKeyEvent *Event) {
  // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
  if (Event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TTemplatePreviewer::moveEvent(QMoveEvent *Event) {
  QWidget::moveEvent(Event);
  // Starting a running timer restarts its interval, so a long drag leads to one store at its end.
  fPlacementTimer->start();
}

void TTemplatePreviewer::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  fPlacementTimer->start();
}
