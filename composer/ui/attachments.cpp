// Attachments of the message editor: files chosen in the dialog or dropped,
// messages dropped from the message list, the account's vCard, removing
// attachments, and the parts of a forwarded or reopened message taken over.
// Copies made now go to temporary streams through the store's cipher, so no
// plain copy of an attached file is left in the temporary folder.

#include <sys/stat.h>

#include <QPointer>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>

#include "composer/msg_fill.h"
#include "composer/ui/editor_picture_content.h"
#include "composer/ui/msg_editor.h"
#include "composer/ui/msg_fill.h"
#include "config/editor_sections.h"
#include "config/store_files.h"
#include "config/workplace_settings.h"
#include "foundation/files_paths.h"
#include "foundation/content_types.h"
#include "foundation/file_streams.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/name_hashes.h"
#include "foundation/report_except.h"
#include "foundation/sys_errors.h"
#include "widgets/drag_drop.h"
#include "widgets/ui/drag_drop_qt.h"
#include "msglist/model/ml_drag_drop.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "model/account.h"
#include "model/account_files.h"
#include "model/account_services.h"
#include "model/account_settings.h"
#include "model/attachment_files.h"
#include "model/attachment_storage.h"
#include "model/content_loader.h"
#include "model/folder_store.h"
#include "model/message_record.h"
#include "model/model_startup.h"
#include "platform/utf.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/propcol_helpers.h"

namespace {

constexpr int kLogAttachFailed = 69;

// Accepts both kinds of slash: "/home/ann/a.txt" gives "a.txt", and a path that ends in a slash
// gives an empty name.
std::u16string NameWithoutFolder(const std::u16string &Path) {
  const std::size_t slash = Path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? Path : Path.substr(slash + 1);
}

TDataEncoding DataEncodingOf(TEncodeType E, TUser *U) {
  // The default is resolved first: UUE when there is an account set to it, otherwise Base64, which
  // also covers a null account. In the switch, whatever is neither Base64 nor quoted-printable
  // becomes UUE.
  if (E == etDefault) E = U && TAccountSettings(*U).Get_AttachmentEncode() == uaeUUE ? etUUcode : etBase64;
  switch (E) {
    case etBase64: return dteBase64;
    case etQuoted: return dteQuoted;
    default: return dteUUE;
  }
}

// A temporary stream for a copy: through the store's cipher when a key is
// loaded, else in memory.
std::unique_ptr<TStream> NewCopyStream() {
  try {
    std::unique_ptr<TStream> file = std::make_unique<TTempBufStream>(4096, true);
    return WrapStoreStream(std::move(file));
  } catch (const std::exception &) {
    return std::make_unique<TMemoryStream>();
  }
}

// Copies the whole file into S; false with errno's code in Error when it cannot.
bool CopyFileInto(const std::u16string &File, TStream &S, int &Error) {
  const std::string path = Utf16ToUtf8(File);
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) {
    Error = errno;
    return false;
  }
  struct stat st {};
  // Opening a folder for reading can succeed, so it is refused here by type. The zeroed st makes
  // S_ISDIR false after a failed fstat, so errno is reported then, and it is saved before fclose
  // can change it.
  if (::fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    Error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    std::fclose(f);
    return false;
  }
  char buf[65536];
  std::int64_t total = 0;
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    S.Write(buf, static_cast<std::int64_t>(n));
    total += static_cast<std::int64_t>(n);
  }
  const bool failed = std::ferror(f);
  std::fclose(f);
  // A file that changed size during the copy is refused instead of being attached incomplete: 100
  // bytes at fstat but 80 read gives EAGAIN. On failure S keeps the partial data, and both callers
  // discard the stream.
  if (failed || total != st.st_size) {
    Error = failed ? EIO : EAGAIN;
    return false;
  }
  S.SetPosition(0);
  return true;
}

bool IsPlainFile(const std::u16string &Name) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one. A missing file gives
  // false, and DoAttachFiles then reports the error when it tries to open it.
  return ::stat(Utf16ToUtf8(Name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Takes ownership and marks the message as having an attachment added by the user. AttachVCard,
// AttachMsgs and SetFiles put their parts into Files directly and leave that mark alone.
void TMsgEditor::AddNewAttachment(std::unique_ptr<TAttach> A) {
  if (!A) return;
  Files.push_back(std::move(A));
  Fill.AttachmentAddedByUser = true;
}

// Turns names into attachments and answers true when at least one was added; those added before a
// failure stay. The list widget is not touched, so callers must run FillFiles afterwards.
bool TMsgEditor::DoAttachFiles(const std::vector<std::u16string> &Names, TEncodeType Encoding, bool CopyNow,
                               bool ReportToLog) {
  bool attached = false;
  const TDataEncoding enc = DataEncodingOf(Encoding, fUser);
  auto report = [&](const std::u16string &Name, int Error) {
    if (ReportToLog) {
      TAccountLogEvent e;
      e.Id = kLogAttachFailed;
      e.Args = {Name, Utf8ToUtf16(std::to_string(Error))};
      PostAccountLogEvent(fUser, e);
    } else {
      MsgBox(FormatW(u"Failed to attach file %s\r\n\r\n%s", {Name, GetWin32ErrorText(static_cast<std::uint32_t>(Error))}),
             MB_OK | MB_ICONERROR, fHandle);
    }
  };
  for (const std::u16string &name : Names) {
    const std::u16string shortName = NameWithoutFolder(name);
    try {
      std::unique_ptr<TAttach> a;
      if (CopyNow && IsPlainFile(name)) {
        // A copy now, taken again for every request.
        std::unique_ptr<TStream> s = NewCopyStream();
        int error = 0;
        if (!CopyFileInto(name, *s, error)) {
          MsgBox(FormatW(u"Failed to attach file %s\r\n\r\n%s", {name, GetWin32ErrorText(static_cast<std::uint32_t>(error))}),
                 MB_OK | MB_ICONERROR, fHandle);
          continue;
        }
        a = std::make_unique<TAttachRawStream>(s.release(), true);
      } else {
        bool present = false;
        // The bare names are compared, so once x.txt from one folder is attached, an x.txt chosen
        // from another folder is passed over without a message.
        for (const auto &f : Files)
          if (f->GetFileNameW() == shortName) present = true;
        if (present) continue;
        // The store is always encrypted: the file is read into memory now.
        auto *m = new TMemoryStream();
        std::unique_ptr<TStream> hold(m);
        int error = 0;
        if (!CopyFileInto(name, *m, error)) {
          report(name, error);
          break;
        }
        // Until this point hold frees the stream if the copy fails. It must let go before the
        // attachment takes over the same pointer, or the stream would be deleted twice.
        hold.release();
        a = std::make_unique<TAttachRawStream>(m, true);
      }
      // The content type is derived from the file name, not from the file's bytes.
      a->SetBasicsW(shortName, GetFileContentType(shortName), enc);
      AddNewAttachment(std::move(a));
      attached = true;
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"2", &e);
    }
  }
  return attached;
}

bool TMsgEditor::AttachDroppedFiles(const std::vector<std::u16string> &Names) {
  // For a drop of several names, reporting to the account log is requested: a folder among three
  // dropped items is logged, while a folder dropped alone brings up a message box.
  const bool r = DoAttachFiles(Names, etDefault, true, Names.size() > 1);
  if (r) {
    FillFiles();
    SetDocument();
  }
  return r;
}

void TMsgEditor::AddFilesByDialog(const std::vector<std::u16string> &Names, TEncodeType Encoding) {
  // An empty choice ends here, before the list is rebuilt or the focus moves to the text.
  if (Names.empty()) return;
  DoAttachFiles(Names, Encoding, false, false);
  FillFiles();
  if (!Fill.fTemplateW.empty()) SetDocument();
  eCtl->SetFocus();
}

namespace {
// The folder the add-file dialog last opened a file in, for this run of the program.
std::u16string &LastAddFileFolder() {
  static std::u16string folder;
  return folder;
}
}  // namespace

void TMsgEditor::AddFilesCommand(TEncodeType Encoding) {
  // The focused control is noted before the dialog opens, because the dialog takes the focus away.
  // PostRefocus at the end runs after a cancel too.
  fSaveActiveCtrl = QApplication::focusWidget();
  const char16_t *kind = Encoding == etQuoted ? u"MIME/Quoted-Printable" : Encoding == etUUcode ? u"UUE" : u"MIME/Base64";
  const std::u16string title = FormatW(u"%s (%s)", {std::u16string(u"Add a File"), std::u16string(kind)});
  std::vector<std::u16string> names;
  bool ok = false;
  // A hook that is set answers in place of the Qt dialog, and its result takes the same path
  // afterwards.
  if (auto &choose = MsgEditorFillHooks().ChooseFiles) {
    ok = choose(this, title, LastAddFileFolder(), names);
  } else {
    const QStringList l = QFileDialog::getOpenFileNames(this, QString::fromStdU16String(title),
                                                        QString::fromStdU16String(LastAddFileFolder()));
    for (const QString &n : l) names.push_back(n.toStdU16String());
    ok = !names.empty();
  }
  if (ok && !names.empty()) {
    const std::size_t slash = names[0].find_last_of(u'/');
    // The closing slash is kept: "/home/ann/a.txt" is remembered as "/home/ann/". The first name
    // is enough, as the dialog picks files from one folder.
    if (slash != std::u16string::npos) LastAddFileFolder() = names[0].substr(0, slash + 1);
    DoAttachFiles(names, Encoding, false, false);
    FillFiles();
    if (!Fill.fTemplateW.empty()) SetDocument();
  }
  PostRefocus(false);
}

// ---- the attachment pane

namespace {
// Entering the list selects its first item when nothing is selected.
class TListFocusFilter : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *O, QEvent *E) override {
    if (E->type() == QEvent::FocusIn)
      if (auto *l = qobject_cast<QListWidget *>(O); l && l->count() > 0 && l->selectedItems().isEmpty())
        l->item(0)->setSelected(true);
    // Returning false passes the event on, so the list still handles the focus change itself.
    return false;
  }
};
}  // namespace

// Builds the pane hidden; ShowAttachments puts it into the splitter at the chosen side once there
// is something to show.
void TMsgEditor::CreateAttachmentPane() {
  pnAttachments = new QWidget(spAttachments);
  pnAttachments->setObjectName(QStringLiteral("pnAttachments"));
  auto *box = new QVBoxLayout(pnAttachments);
  box->setContentsMargins(0, 0, 0, 0);
  fList = new QListWidget(pnAttachments);
  fList->setObjectName(QStringLiteral("fList"));
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->setIconSize(QSize(32, 32));
  // The filter is a child of the list, so Qt deletes the two together.
  fList->installEventFilter(new TListFocusFilter(fList));
  box->addWidget(fList);
  spAttachments->setHandleWidth(5);
  spAttachments->setChildrenCollapsible(false);
  connect(fList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) {
    try {
      ViewAttachments();
    } catch (const std::exception &e) {
      WriteExLog(u"MEdit", u"atView", &e);
    }
  });
  connect(fList, &QListWidget::itemSelectionChanged, this, [this] { EnableAttachmentCommands(); });
  // The side as a letter ("B" bottom, "T" top, "R" right, otherwise left) and the size.
  const std::u16string side = UpperCaseW(TrimW(EditorSettings().AttPaneDock));
  // The numbers are 0 left, 1 bottom, 2 right and 3 top. RememberAttachmentPane indexes its
  // letters with them, and ShowAttachments takes 1 and 3 as vertical and 0 and 3 as placed before
  // the text, so a new order must be changed in all three.
  fAttachSide = side == u"B" ? 1 : side == u"R" ? 2 : side == u"T" ? 3 : 0;
  fAttachSize = EditorSettings().AttPaneDockSize;
  pnAttachments->hide();
}

// isHidden tells whether the pane itself was hidden, so it counts as shown even while the editor
// window is not yet on screen.
bool TMsgEditor::AttachmentsShown() const { return pnAttachments && !pnAttachments->isHidden(); }

void TMsgEditor::ShowAttachments(bool On) {
  if (!pnAttachments) return;
  const bool vertical = fAttachSide == 1 || fAttachSide == 3;
  if (!On) {
    // The size is measured before hiding, and only in a visible window, since a widget that was
    // not laid out yet has no meaningful size to remember.
    if (AttachmentsShown() && isVisible()) fAttachSize = vertical ? pnAttachments->height() : pnAttachments->width();
    pnAttachments->hide();
    return;
  }
  // A remembered size under 10 would leave a pane too thin to use, so 100 takes its place.
  const int size = fAttachSize < 10 ? 100 : fAttachSize;
  const bool first = fAttachSide == 0 || fAttachSide == 3;
  spAttachments->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  // Inserting a widget that is already in the splitter moves it, so this line also serves a change
  // of side.
  spAttachments->insertWidget(first ? 0 : 1, pnAttachments);
  pnAttachments->show();
  const int total = vertical ? spAttachments->height() : spAttachments->width();
  // With a total of 600, a pane of 150 and a handle of 5, the text gets 445. In a window of 80
  // with a pane of 100 the result would be negative, so it is raised to 1.
  const int rest = std::max(total - size - spAttachments->handleWidth(), 1);
  spAttachments->setSizes(first ? QList<int>{size, rest} : QList<int>{rest, size});
}

void TMsgEditor::SetAttachPaneSide(int Side) {
  if (Side < 0 || Side > 3) Side = 0;
  if (Side == fAttachSide) return;
  const bool shown = AttachmentsShown();
  // Hiding comes before the new side is stored, because ShowAttachments measures the pane along
  // the axis of the current side. Showing it again then uses that number along the new axis.
  if (shown) ShowAttachments(false);
  fAttachSide = Side;
  if (shown) ShowAttachments(true);
  AssignPropInt(u"AttachPaneViewPlace", Side);
}

void TMsgEditor::RememberAttachmentPane() {
  // A hidden pane leaves the stored side and size as they were.
  if (!AttachmentsShown()) return;
  const bool vertical = fAttachSide == 1 || fAttachSide == 3;
  if (isVisible()) fAttachSize = vertical ? pnAttachments->height() : pnAttachments->width();
  static const char16_t *const kLetters[] = {u"L", u"B", u"R", u"T"};
  EditorSettings().AttPaneDock = kLetters[fAttachSide];
  EditorSettings().AttPaneDockSize = fAttachSize;
}

// The commands depend on the selection, so this runs when the selection changes and again after
// FillFiles has rebuilt the list.
void TMsgEditor::EnableAttachmentCommands() {
  const bool any = fList && !fList->selectedItems().isEmpty();
  PropColEnableProps(FPropCol.get(),
                     {UIIdentOf(u"atView"), UIIdentOf(u"atPrint"), UIIdentOf(u"atSave"), UIIdentOf(u"atDel"),
                      UIIdentOf(u"SelectAllAttachments")},
                     any);
}

std::vector<int> TMsgEditor::SelectedAttachments() const {
  std::vector<int> out;
  if (!fList) return out;
  for (int row = 0; row < fList->count(); ++row)
    if (QListWidgetItem *item = fList->item(row); item->isSelected()) {
      // The item carries the index into Files that FillFiles gave it. The range check drops an
      // index that no longer fits after Files has shrunk. The result is in list order.
      const int i = item->data(Qt::UserRole).toInt();
      if (i >= 0 && i < static_cast<int>(Files.size())) out.push_back(i);
    }
  return out;
}

void TMsgEditor::ViewAttachments() {
  const TMsgEditorFillHooks &h = MsgEditorFillHooks();
  for (int i : SelectedAttachments()) {
    TAttach &a = *Files[static_cast<std::size_t>(i)];
    const bool picture = IsPictureFileExt(GetFileExtUpper(a.GetFileNameW()), false, false);
    if (picture && !WorkplaceSettings().ExternalImageViewer) {
      if (h.ViewPicture) {
        // A hook that answers false sends the picture on to Open, without trying the built-in
        // viewer. That viewer is used when no hook is set and it finds at least one picture.
        if (h.ViewPicture(this, a)) continue;
      } else if (auto content = std::make_unique<TMEPictureContent>(this, &a); content->Count() > 0) {
        // The program's picture viewer steps through every picture of the editor.
        AttachOpenerHooks().ShowPictureViewer(std::move(content), false);
        continue;
      }
    }
    a.Open(fHandle, fUser);
  }
}

void TMsgEditor::SaveAttachments() {
  for (int i : SelectedAttachments()) {
    TAttach &a = *Files[static_cast<std::size_t>(i)];
    // The dialog proposes the attachment's name reduced to one safe file name;
    // the user's choice of folder and name is taken as it is.
    std::u16string proposed = SafeAttachmentFileName(ExtractSafeFileName(a.GetFileNameW()));
    if (proposed.empty()) proposed = u"Attachment";
    const std::u16string folder = LastAttachmentDir();
    std::u16string path;
    if (auto &choose = MsgEditorFillHooks().ChooseSavePath) {
      if (!choose(this, folder, proposed, path)) continue;
    } else {
      const QString start = QString::fromStdU16String(folder.empty() ? proposed : AppendPathW(folder, proposed));
      path = QFileDialog::getSaveFileName(this, QString::fromStdU16String(GetLngString(12)), start).toStdU16String();
    }
    // A cancelled save is ignored.
    if (path.empty()) continue;
    const std::size_t slash = path.find_last_of(u'/');
    // The folder is stored before saving, so the next selected attachment is already offered
    // there, even if this save fails.
    if (slash != std::u16string::npos) SetLastAttachmentDir(path.substr(0, slash + 1));
    if (!a.SaveW(fHandle, fUser, path))
      MsgBox(FormatW(GetLngString(262), {path}), MB_OK | MB_ICONERROR, fHandle);
  }
}

void TMsgEditor::PrintAttachments() {
  for (int i : SelectedAttachments()) Files[static_cast<std::size_t>(i)]->Print(fHandle, fUser);
}

// Rebuilds the list from Files and shows the pane, or hides it when there are no attachments. The
// items hold positions in Files, so this must follow any insertion or removal. Clearing the list
// also drops the selection.
void TMsgEditor::FillFiles() {
  fList->clear();
  for (std::size_t i = 0; i < Files.size(); ++i) {
    TAttach *a = Files[i].get();
    const std::u16string caption = TrimW(a->GetFileNameW()).empty() ? u"Attachment" : a->GetDisplayNameW();
    auto *item = new QListWidgetItem(QString::fromStdU16String(caption), fList);
    item->setIcon(style()->standardIcon(a->IsMessage() ? QStyle::SP_FileDialogDetailedView : QStyle::SP_FileIcon));
    item->setData(Qt::UserRole, static_cast<int>(i));
  }
  ShowAttachments(!Files.empty());
  EnableAttachmentCommands();
  for (auto &[id, h] : fNotifiers[0]) h(this);
  UpdateStatus();
}

void TMsgEditor::AttachVCard() {
  // A message gets the account's vCard once; DeleteAttachments clears the flag, so it can be
  // attached again after removal.
  if (Fill.VCardAttached || !fUser) return;
  try {
    const std::u16string file = AccountFiles(*fUser).vCardFName();
    if (file.empty()) return;
    auto *m = new TMemoryStream();
    std::unique_ptr<TStream> hold(m);
    if (!LoadStoreFileToStream(file, *m)) return;
    hold.release();
    auto a = std::make_unique<TAttachRawStream>(m, true);
    // DeleteAttachments recognises the vCard by this name and type, ignoring case, so they must
    // stay in step with its comparison.
    a->SetBasicsW(u"vCard.VCF", u"text/x-vcard", dteQuoted);
    Files.push_back(std::move(a));
    // The flag, the stored property, the command's state and the assigned value change together
    // here. DeleteAttachments reverses the same four.
    Fill.VCardAttached = true;
    fBoolProps[Crc32OfTextCI(u"AttachvCard")] = false;
    PropColEnableProps(FPropCol.get(), {UIIdentOf(u"AttachvCard")}, false);
    AssignProp(u"AttachvCard", true);
    FillFiles();
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"4", &e);
  }
}

void TMsgEditor::AttachMsgs(const std::vector<TMailMessage *> &Messages) {
  try {
    TMailFolder *current = nullptr;
    TFolderSession session;
    bool readable = false;
    for (TMailMessage *m : Messages) {
      if (!m || !m->Folder) continue;
      // One read session serves consecutive messages of the same folder: folders in the order A,
      // A, B, A open three sessions. Messages of a folder that cannot be read are skipped.
      if (m->Folder != current) {
        current = m->Folder;
        session = TFolderSession(current, TSessionKind::Read);
        readable = static_cast<bool>(session);
      }
      if (!readable) continue;
      std::unique_ptr<TStream> s = NewCopyStream();
      std::uint32_t flags = 0;
      if (!session->ComposeMessageToStream(m->BaseIdx, fUser, nullptr, std::string(), TRFCMsgComposeOptions{}, flags,
                                           *s))
        continue;
      s->SetPosition(0);
      auto a = std::make_unique<TAttachRawStream>(s.release(), true);
      // The number comes from the attachments already present: after two files the first message
      // is "3.eml" and the next "4.eml".
      a->SetBasicsW(FormatW(u"%d.eml", {static_cast<int>(Files.size()) + 1}), u"message/rfc822", dteBinary);
      Files.push_back(std::move(a));
    }
  } catch (const std::exception &e) {
    WriteExLog(u"MEdit", u"AttachMsgs", &e);
  }
  // The refresh stands outside the try block, so messages attached before an exception still
  // appear in the list.
  FillFiles();
  RememberOriginal();
}

void TMsgEditor::DeleteAttachments(const std::vector<int> &Selected) {
  std::vector<int> chosen;
  for (int i : Selected)
    if (i >= 0 && i < static_cast<int>(Files.size())) chosen.push_back(i);
  // Sorting has to come first, since unique removes neighbouring duplicates only: {3, 1, 3}
  // becomes {1, 3}.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  if (chosen.empty()) return;
  bool askEach = true;
  if (chosen.size() >= 2) {
    if (MsgBox(FormatW(u"Delete %d attachments?", {static_cast<int>(chosen.size())}), MB_YESNO | MB_ICONQUESTION,
               fHandle) != IDYES)
      return;
    // One question covers a group of two or more; a single attachment is asked about by name in
    // the loop.
    askEach = false;
  }
  // Removal goes from the highest index down, because erasing an element shifts those behind it.
  // With {1, 3}, erasing 3 leaves 1 pointing at the right attachment.
  for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
    TAttach *a = Files[static_cast<std::size_t>(*it)].get();
    if (askEach) {
      const int answer = MsgBox(FormatW(u"OK to remove the attachment named as \"%s\"?", {a->GetDisplayNameW()}),
                                MB_YESNOCANCEL | MB_ICONQUESTION, fHandle);
      if (answer == IDCANCEL) break;
      if (answer != IDYES) continue;
    }
    std::u16string type = a->GetWStr(attach_id::ContentType);
    if (UpperCaseW(a->GetFileNameW()) == u"VCARD.VCF" && UpperCaseW(TrimW(type)) == u"TEXT/X-VCARD") {
      Fill.VCardAttached = false;
      fBoolProps[Crc32OfTextCI(u"AttachvCard")] = true;
      PropColEnableProps(FPropCol.get(), {UIIdentOf(u"AttachvCard")}, true);
      AssignProp(u"AttachvCard", false);
    }
    Files.erase(Files.begin() + *it);
  }
  FillFiles();
  // With no attachments left the pane is hidden, so the focus goes to the text.
  if (Files.empty()) eCtl->SetFocus();
}

// Appends the copied parts to the attachments already there and does not replace them. A null
// source changes nothing.
void TMsgEditor::SetFiles(TMsgContent *Source) {
  if (!Source) return;
  for (auto &a : CopyMessagePartsForEditor(*Source, Fill.EditorContentIDs)) Files.push_back(std::move(a));
  FillFiles();
  RememberOriginal();
}

namespace {

// The message list of this process a drag comes from, nullptr for any other drag.
IMsgListSelectionSource *MessageListOf(const QMimeData *M) {
  if (!M) return nullptr;
  TQtDragData data(M);
  std::uint32_t pid = 0;
  // The cast gives nullptr both for a missing component and for one that is not a message list.
  return dynamic_cast<IMsgListSelectionSource *>(GetDataComponent(data, pid));
}

}  // namespace

namespace {

// Messages dragged from a message list of this process become attachments.
class TEditorMessageDrop : public TDropTargetProcessor {
public:
  TEditorMessageDrop(TDropTarget *Target, TMsgEditor *Editor) : TDropTargetProcessor(Target), fEditor(Editor) {}
  // The source list is looked up anew at each call and not stored, so the answer fits the drag in
  // progress.
  bool HasValidFormats() override { return List() != nullptr; }
  bool CanPaste() override { return false; }
  bool Paste() override { return false; }
  bool Dropped() override {
    IMsgListSelectionSource *list = List();
    // The guarded pointer turns null when the editor is destroyed, so a late drop is declined.
    if (!list || !fEditor) return false;
    fEditor->AttachMsgs(list->GetSelectedMessages());
    return true;
  }

private:
  IMsgListSelectionSource *List() {
    IDragData *data = fTarget ? fTarget->DataObject() : nullptr;
    std::uint32_t pid = 0;
    return data ? dynamic_cast<IMsgListSelectionSource *>(GetDataComponent(*data, pid)) : nullptr;
  }
  QPointer<TMsgEditor> fEditor;
};

}  // namespace

void TMsgEditor::AddBodyDropProcessors(TDropTarget &Target) {
  // Dropped messages before the text (priority -10), dropped files after it (10).
  Target.AddProcessor(std::make_unique<TEditorMessageDrop>(&Target, this), -10);
  auto files = std::make_unique<TDTFilesProcessor>(&Target);
  // The callback captures a guarded pointer instead of this, so a drop arriving after the editor
  // is gone does nothing.
  QPointer<TMsgEditor> self(this);
  files->OnData = [self](TObject *Sender) {
    if (auto *p = dynamic_cast<TDTFilesProcessor *>(Sender); p && self) self->AttachDroppedFiles(p->fFiles);
  };
  Target.AddProcessor(std::move(files), 10);
}

void TMsgEditor::dragEnterEvent(QDragEnterEvent *E) {
  const QMimeData *m = E->mimeData();
  // These must remain the two kinds of data that dropEvent handles; a kind accepted here alone
  // would be dropped without effect.
  if (MessageListOf(m) || (m && m->hasFormat(QString::fromLatin1(kFormatUriList)))) {
    // A copy is requested explicitly, since a source that is told of a move may remove its
    // originals.
    E->setDropAction(Qt::CopyAction);
    E->accept();
  } else {
    E->ignore();
  }
}

void TMsgEditor::dropEvent(QDropEvent *E) {
  try {
    const QMimeData *m = E->mimeData();
    // The message list is tried first, so a drag that offers both messages and file links attaches
    // the messages. This matches the processor order set in AddBodyDropProcessors.
    if (IMsgListSelectionSource *list = MessageListOf(m)) {
      AttachMsgs(list->GetSelectedMessages());
    } else if (m && m->hasFormat(QString::fromLatin1(kFormatUriList))) {
      const QByteArray uris = m->data(QString::fromLatin1(kFormatUriList));
      AttachDroppedFiles(UriListToFiles(std::string(uris.constData(), static_cast<std::size_t>(uris.size()))));
    }
    E->setDropAction(Qt::CopyAction);
    E->accept();
  } catch (const std::exception &e) {
    // Exceptions do not leave the Qt handler.
    WriteExLog(u"MEdit", u"Drop", &e);
  }
}
