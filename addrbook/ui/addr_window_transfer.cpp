// The address book window's Import and Export menus: contacts read from
// files of eleven kinds into the current book, and written to files of
// eight kinds from the book, the grid's selection or what the grid shows;
// the stores of other programs and the contacts service read into books of
// their own, and the current book sent to the service, on a worker under
// the progress form.

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <functional>

#include "addrbook/address_book.h"
#include "addrbook/address_book_grid.h"
#include "addrbook/address_item.h"
#include "addrbook/book_file.h"
#include "addrbook/book_ldif.h"
#include "addrbook/book_vcard.h"
#include "addrbook/contact_cert_files.h"
#include "addrbook/contact_text_files.h"
#include "addrbook/delimited_contacts.h"
#include "addrbook/old_book_file.h"
#include "addrbook/outlook_contacts_import.h"
#include "addrbook/addr_profile.h"
#include "addrbook/book_files.h"
#include "addrbook/net/contacts_services.h"
#include "addrbook/net/gdata_client.h"
#include "addrbook/ui/addr_window.h"
#include "addrbook/ui/import_addr_form.h"
#include "addrbook/ui/transfer_worker.h"
#include "config/settings_services.h"
#include "config/store_files.h"
#include "crypto/cert_wrappers.h"
#include "foundation/exceptions.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/streams.h"
#include "foundation/text_format.h"
#include "foundation/text_utils.h"
#include "foundation/ui/dialog_utils.h"
#include "foundation/ui/id_psw_dlg.h"
#include "platform/utf.h"

namespace {

QString Lng(int Msg) { return QString::fromStdU16String(GetLngString(Msg)); }

// The hourglass while files are read, put back on every path.
struct TBusy {
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

// The bytes of a chosen file; false (skipped) when it cannot be read, which
// with Tell is shown to the user.
bool ReadChosenFile(const std::u16string &File, std::string &Data, bool Tell, QWidget *Owner) {
  int error = 0;
  Data.clear();
  if (ReadFileToStrA(File, Data, error) == 1) return true;
  if (Tell) ShowFileReadError(QString::fromStdU16String(File), error, QString(), Owner);
  return false;
}

// The list separator of the user's locale for the spreadsheet form: ";"
// where the decimal mark is a comma.
char ExcelListSeparator() { return QLocale().decimalPoint() == QStringLiteral(",") ? ';' : ','; }

}  // namespace

void TAddrWindow::ImportDelimitedFile(const std::string &Text, char Separator, TAddressBook &Book,
                                      std::vector<TAddressItem *> &Imported) {
  TDelimitedReader reader(Text, Separator);
  TDelimitedRecord header;
  if (!reader.Next(header)) return;
  const bool hex = HasHexEscapes(Text);
  std::vector<std::u16string> rows = ImportFieldRows(header, hex, ImportFieldCaptions());
  if (!RunImportAddrForm(rows, false, false, nullptr, this)) return;
  // The rows become contacts of a book of their own on the worker; the
  // window's book takes them afterwards, here, dropping equal ones.
  TAddressBook rowsBook;
  std::vector<TAddressItem *> read;
  TTransferWorker worker([&](const TTransferWorker::TProgress &P) {
    P.Total(reader.Size());
    ImportDelimitedRows(reader, ColumnFieldsOfRows(rows), hex, rowsBook, read, [&](std::size_t At) {
      P.Count(At);
      if (P.Stopped()) throw EAbort(u"");
    });
    P.Count(reader.Size());
  });
  if (!worker.Run(GetLngString(6463), this)) return;
  TEqualContacts equal(Book);
  for (TAddressItem *I : read)
    if (TAddressItem *added = equal.AddUnlessEqual(*I)) Imported.push_back(added);
}

void TAddrWindow::DoImport(int Kind) {
  TAddressBook *B = CurBook();
  if (!B || B == &fData.DeletedBook() || B->ReadOnly()) {
    QApplication::beep();
    return;
  }
  std::vector<TAddressItem *> imported;
  std::vector<TAddressGroup *> groups;
  try {
    int filter = Kind;
    const QStringList files = ShowFileDialog(Lng(6450), QString(), QString(), filter,
                                             fdoHideReadOnly | fdoFileMustExist, true, this, true, QString(), Lng(6451));
    if (files.isEmpty()) return;
    // "All files" keeps the kind of the menu entry.
    if (filter >= 1 && filter <= kImportKindCount) Kind = filter;
    std::string data;
    for (const QString &f : files) {
      const std::u16string file = f.toStdU16String();
      if (!IsExistingFile(file)) continue;
      switch (Kind) {
        case 6: {
          TBusy busy;
          if (std::unique_ptr<TMailAddress> tree = TMailAddress::LoadFromFile(file))
            tree->AddToBook(*B, &imported, &groups);
          continue;
        }
        case 10: {
          TBusy busy;
          TAddressBook from;
          TBookFile::LoadFromFile(from, file);
          for (int i = 0; i < from.Count(); ++i)
            if (TAddressItem *I = from.GetItem(i))
              if (TAddressItem *added = B->Add(I)) imported.push_back(added);
          continue;
        }
        default: break;
      }
      // Only the delimited-text reader tells of a file it cannot read.
      if (!ReadChosenFile(file, data, Kind == 2 || Kind == 3, this)) continue;
      // The field mapping dialog and the progress form take the place of the hourglass.
      if (Kind == 2 || Kind == 3) {
        ImportDelimitedFile(data, Kind == 2 ? ',' : '\t', *B, imported);
        continue;
      }
      TBusy busy;
      switch (Kind) {
        case 1: {
          TMemoryStream in(data);
          ImportLDIF(in, *B, &imported, &groups);
          break;
        }
        case 4:
          ReadIniBook(data)->AddToBook(*B, &imported, &groups);
          break;
        case 5: ImportAddressList(data, *B, imported); break;
        case 7: ImportEudora(data, *B, imported); break;
        case 8: {
          TMemoryStream in(data);
          ImportVCards(in, *B, &imported);
          break;
        }
        case 9: ImportPegasus(data, *B, imported); break;
        case 11: ImportCertificateFile(data, *B, imported); break;
        default: break;
      }
    }
    Refresh();
    UpdateTree(groups, *B);
    if (imported.empty()) {
      ErrorBox(GetLngString(6452), 0);
    } else if (CurGroup && CurGroup->Owner() == B) {
      if (AskYesNo(FormatW(GetLngString(6453), {static_cast<int>(imported.size())}))) {
        CurGroup->AddItems(imported);
        Refresh();
      }
    } else {
      InfoBox(FormatW(GetLngString(6454), {static_cast<int>(imported.size())}), 0);
    }
  } catch (const std::exception &e) {
    // What was added before the failure stays.
    WriteExLog(u"AddrBook", u"TAddrWindow.DoImport", &e);
    Refresh();
    const auto *x = dynamic_cast<const Exception *>(&e);
    ErrorBox(x ? x->Message() : Utf8ToUtf16(e.what()), 0);
  }
}

std::vector<TAddressItem *> TAddrWindow::ExportedContacts(bool SelectionOnly) {
  std::vector<TAddressItem *> L;
  if (SelectionOnly) {
    Grid().GetSelectedList(L);
  } else if (TAddressBook *B = CurBook()) {
    for (int i = 0; i < B->Count(); ++i) L.push_back(B->GetItem(i));
  } else {
    for (int r = 0; r < Grid().GetCount(); ++r) L.push_back(Grid().GetItem(r));
  }
  std::erase(L, nullptr);
  return L;
}

void TAddrWindow::DoExport(int Kind, bool SelectionOnly) {
  try {
    const std::vector<TAddressItem *> L = ExportedContacts(SelectionOnly);
    if (L.empty()) {
      InfoBox(GetLngString(6455), 0);
      return;
    }
    static const char *const kExt[] = {"", "ldif", "csv", "tdf", "ini", "txt", "vcf", "vcf", "p7b"};
    // vCard 3.0 and the certificates have no entry of their own: "All files"
    // comes up chosen, and keeps them (their extension is added afterwards,
    // since the dialog would choose the entry of a default extension).
    const bool own = Kind >= 1 && Kind <= 6;
    int filter = own ? Kind : 7;
    const QString ext = QString::fromLatin1(kExt[Kind >= 1 && Kind <= 8 ? Kind : 1]);
    const QStringList files = ShowFileDialog(Lng(6457), QString(), QString(), filter,
                                             fdoOverwritePrompt | fdoPathMustExist | fdoHideReadOnly, false, this,
                                             false, own ? ext : QString(), Lng(6458));
    if (files.size() != 1) return;
    if (filter >= 1 && filter <= 6) Kind = filter;
    QString chosen = files.front();
    if (!own && QFileInfo(chosen).suffix().isEmpty()) chosen += QLatin1Char('.') + QString::fromLatin1(kExt[Kind]);
    const std::u16string file = chosen.toStdU16String();
    TAddressBook *B = SelectionOnly ? nullptr : CurBook();
    std::vector<std::u16string> rows;
    bool excel = false;
    int error = 0;
    if (Kind == 2 || Kind == 3) {
      rows = ExportFieldRows(ImportFieldCaptions());
      // A cancelled choice leaves the file empty.
      if (!RunImportAddrForm(rows, true, Kind == 2, &excel, this)) {
        if (!WriteFileAtomically(file, std::string(), error)) ErrorBox(FormatW(GetLngString(6456), {file}), 0);
        return;
      }
    }
    // The certificates are gathered here, where a doubtful one can be asked about.
    std::string bundle;
    if (Kind == 8)
      bundle = CertificateBundle(L, [](const TCertWrapper &, const TCertWrapper &Later) {
        return AskYesNo(GetLngString(987) + u"\r\n\r\n" + Later.SubjectCaptionW());
      });
    // The text is made and written on the worker while the progress form shows.
    bool written = false;
    TTransferWorker worker([&](const TTransferWorker::TProgress &P) {
      P.Total(2);
      std::string out;
      switch (Kind) {
        case 1: {
          TMemoryStream s;
          TAddressBook scratch;
          ExportLDIF(s, L, B ? *B : scratch, B != nullptr, nullptr);
          out = s.DataString();
          break;
        }
        case 2:
        case 3: out = DelimitedText(L, rows, Kind == 3 ? '\t' : excel ? ExcelListSeparator() : ',', excel); break;
        case 4: out = IniBookText(L, B); break;
        case 5: out = AddressListText(L); break;
        case 6:
        case 7: {
          // The whole book takes its groups along, each with its members' cards.
          std::vector<TAddressGroup *> groups;
          for (int g = 0; B && g < B->GroupCount(); ++g) groups.push_back(B->GetGroupIdx(g));
          TMemoryStream s;
          SaveVCards(s, L, Kind == 7, groups);
          out = s.DataString();
          break;
        }
        case 8: out = bundle; break;
        default: return;
      }
      P.Count(1);
      if (P.Stopped()) return;
      int writeError = 0;
      written = WriteFileAtomically(file, out, writeError);
      P.Count(2);
    });
    if (worker.Run(GetLngString(6464), this) && !written) ErrorBox(FormatW(GetLngString(6456), {file}), 0);
  } catch (const std::exception &e) {
    WriteExLog(u"AddrBook", u"TAddrWindow.DoExport", &e);
    const auto *x = dynamic_cast<const Exception *>(&e);
    ErrorBox(x ? x->Message() : Utf8ToUtf16(e.what()), 0);
  }
}

void TAddrWindow::ImportOtherStore(TOtherStore Store) {
  // Each store's book, its caption and file.
  static const struct {
    int Name, Caption;
    const char16_t *File;
  } kStores[] = {{6474, 6475, u"IMPOL.ABD"}, {6478, 6479, u"IMPOE.ABD"}, {6480, 6481, u"IMPWMV.ABD"}};
  const auto &store = kStores[Store];
  bool connected = false;
  TOutlookFolder folder;
  std::vector<TWabRow> rows;
  std::vector<TStoreContact> contacts;
  // The worker reads the store; the book takes it here afterwards.
  TAddressBook *book = RunImportIntoBook(
      GetLngString(store.Name), store.File, GetLngString(store.Caption), [&](const TTransferWorker::TProgress &P) {
        switch (Store) {
          case osOutlook: {
            P.Caption(GetLngString(6476));
            TOutlookFolder source;
            connected = OutlookContactsFolder && OutlookContactsFolder(source);
            if (!connected) return false;
            const int total = CountOutlookItems(source);
            P.Total(static_cast<std::size_t>(total));
            P.Caption(FormatW(GetLngString(6477), {total}));
            // Cancel keeps the items read so far.
            folder = ReadOutlookItems(source, [&] { return P.Stopped(); },
                                      [&](int Done) { P.Count(static_cast<std::size_t>(Done)); });
            break;
          }
          case osOutlookExpress: connected = WabContents && WabContents(rows); break;
          case osWindowsContacts: connected = ContactsStoreContents && ContactsStoreContents(contacts); break;
        }
        return connected;
      });
  if (!connected) {
    // Outlook's folder that cannot be reached is told; the other two stores
    // exist only on the system they belong to, which the box says.
    if (Store == osOutlook) {
      WriteExLog(u"AddrBook", u"109");
      ErrorBox(GetLngString(6760), 0);
    } else {
      InfoBox(GetLngString(5621), 0);
    }
    return;
  }
  if (!book) return;
  book->BeginUpdate();
  switch (Store) {
    case osOutlook: ImportOutlookFolder(folder, *book); break;
    case osOutlookExpress: ImportWabRows(rows, *book); break;
    case osWindowsContacts: ImportStoreContacts(contacts, *book); break;
  }
  book->EndUpdate();
  FillTree(nullptr);
  Refresh();
}

void TAddrWindow::OfferImportAfterMailImport(TOtherStore Store) {
  if (!AskOkCancel(GetLngString(Store == osOutlookExpress ? 6762 : 6761))) return;
  ShowWindow();
  ImportOtherStore(Store);
}

namespace {

// The service's client and the account and password the user gives under
// Caption; nullptr when there is no service or the user gave none (told).
std::unique_ptr<TGDataClient> AskServiceAccount(const std::function<std::string()> &ServiceURL,
                                                const std::u16string &Caption, std::u16string &Account,
                                                std::u16string &Password) {
  std::unique_ptr<TGDataClient> client =
      GDataClientFor(ServiceURL ? ServiceURL() : ProgramContactsServices().GoogleGDataURL);
  if (!client) {
    ErrorBox(GetLngString(6763), 0);
    return nullptr;
  }
  TIdPswRequest ask;
  ask.Caption = Caption;
  ask.IdLabel = u"Google E-mail";
  ask.Id = Account;
  const bool given = AskIdAndPassword(ask) && !TrimW(ask.Id).empty();
  if (given) {
    Account = TrimW(ask.Id);
    Password = ask.Password;
  }
  std::fill(ask.Password.begin(), ask.Password.end(), u'\0');
  return given ? std::move(client) : nullptr;
}

// The login on the worker; the password is wiped once it was sent.
bool LogInOnWorker(TGDataClient &Client, const std::u16string &Account, std::u16string &Password, std::string &Token,
                   const TTransferWorker::TProgress &P) {
  P.Caption(GetLngString(6465));
  const bool in = Client.ClientLogin(Account, Password, Token);
  std::fill(Password.begin(), Password.end(), u'\0');
  return in;
}

}  // namespace

TAddressBook *TAddrWindow::RunImportIntoBook(const std::u16string &BookName, const std::u16string &FileName,
                                             const std::u16string &Caption,
                                             const std::function<bool(const TTransferWorker::TProgress &)> &Read) {
  // The worker reads the outside source while every book stays with this
  // thread; the caller puts what was read into the book afterwards.
  bool read = false;
  TTransferWorker worker([&](const TTransferWorker::TProgress &P) { read = Read(P); });
  // A cancelled read that answered true keeps what it read.
  worker.Run(Caption, this);
  if (!read) return nullptr;
  // The book: one open under that name, else its file beside the default
  // book (or the first book with a file, else in the settings' folder),
  // opened, or made when missing.
  TAddressBook *book = nullptr;
  for (TAddressBook *B : fData.AddrBooks())
    if (!book && B->fName == BookName) book = B;
  if (!book) {
    std::u16string folder;
    if (fData.DefaultBook && !fData.DefaultBook->fFileName.empty()) folder = BookFolderOf(fData.DefaultBook->fFileName);
    for (TAddressBook *B : fData.AddrBooks())
      if (folder.empty() && !B->fFileName.empty()) folder = BookFolderOf(B->fFileName);
    if (folder.empty()) folder = SettingsWorkingDir();
    std::u16string file = folder + FileName;
    // Books of an enciphered store carry the enciphered books' extension.
    if (IsStoreEncrypted() && file.size() > 4 && CompareTextW(file.substr(file.size() - 4), u".ABD") == 0)
      file.replace(file.size() - 4, 4, u".EBD");
    for (TAddressBook *B : fData.AddrBooks())
      if (CompareTextW(B->fFileName, file) == 0) book = B;
    if (!book) {
      if (!QFileInfo::exists(QString::fromStdU16String(file))) {
        TAddressBook made;
        made.fName = BookName;
        made.SetBookUID(TAddrProfile::GenerateBookUID());
        TBookFile::SaveToFile(made, file);
      }
      book = OpenAddressBookFile(fData, file);
      if (!book) return nullptr;
    }
  }
  fData.CurBook = book;
  return book;
}

bool TAddrWindow::RunExportFromBook(const std::u16string &Caption,
                                    const std::function<void(const TTransferWorker::TProgress &)> &Send) {
  TTransferWorker worker(Send);
  const bool done = worker.Run(Caption, this);
  Refresh();
  return done;
}

void TAddrWindow::ExportServiceContacts() {
  TAddressBook *book = CurBook();
  std::u16string password;
  const std::unique_ptr<TGDataClient> client =
      AskServiceAccount(ServiceURL, u"Google Export", fLastServiceAccount, password);
  if (!client || !book) {
    std::fill(password.begin(), password.end(), u'\0');
    return;
  }
  // What is sent is taken from the book here; the worker only posts it.
  const TGDataExportBatches batches = GDataExportBatches(*book);
  const std::u16string account = fLastServiceAccount;
  bool in = false;
  TGDataExportResult r;
  const bool done = RunExportFromBook(GetLngString(6769), [&](const TTransferWorker::TProgress &P) {
    P.Total(4);
    P.Count(0);
    std::string token;
    in = LogInOnWorker(*client, account, password, token, P);
    if (!in) return;
    r = GDataPostBatches(*client, token, batches, [&](int Step) {
      static constexpr int kCaptions[] = {6469, 6472, 6473};
      P.Count(static_cast<std::size_t>(Step));
      P.Caption(GetLngString(kCaptions[Step - 1]));
    });
    P.Count(4);
  });
  std::fill(password.begin(), password.end(), u'\0');
  if (!done) return;
  if (!in)
    ErrorBox(GetLngString(6764), 0);
  else if (r.Failed)
    ErrorBox(GetLngString(6770), 0);
  else
    InfoBox(FormatW(GetLngString(6771), {r.Contacts}), 0);
}

void TAddrWindow::ImportServiceContacts() {
  std::u16string password;
  const std::unique_ptr<TGDataClient> client =
      AskServiceAccount(ServiceURL, u"Google Import", fLastServiceAccount, password);
  if (!client) return;
  const std::u16string account = fLastServiceAccount;
  bool in = false;
  std::string token, groups, contacts;
  TGDataImportResult r;
  TAddressBook *book = RunImportIntoBook(
      FormatW(GetLngString(6765), {account}), GDataImportFileName(account), GetLngString(6766),
      [&](const TTransferWorker::TProgress &P) {
        P.Total(6);
        P.Count(0);
        in = LogInOnWorker(*client, account, password, token, P);
        if (!in) return false;
        P.Count(1);
        P.Caption(GetLngString(6466));
        if (!client->GetAllGroups(token, groups)) {
          r.Failed = TGDataImportResult::gfGroups;
          return false;
        }
        P.Count(3);
        P.Caption(GetLngString(6467));
        if (!client->GetAllContacts(token, contacts)) {
          r.Failed = TGDataImportResult::gfContacts;
          return false;
        }
        return true;
      });
  std::fill(password.begin(), password.end(), u'\0');
  if (!book) {
    // A login refused or a feed not given (a cancelled import that got
    // everything says nothing).
    if (!in)
      ErrorBox(GetLngString(6764), 0);
    else if (r.Failed != TGDataImportResult::gfNone)
      ErrorBox(GetLngString(6767), 0);
    return;
  }
  std::vector<TGDataPhoto> photos;
  book->BeginUpdate();
  r = GDataStoreFeeds(groups, contacts, *book, FileTimeToDateTime(NowUtcFileTime()), photos);
  book->EndUpdate();
  // The photos are fetched on a worker too and stored here.
  if (r.Failed == TGDataImportResult::gfNone && !photos.empty()) {
    TTransferWorker photoWorker([&](const TTransferWorker::TProgress &P) {
      P.Total(6);
      P.Count(5);
      P.Caption(GetLngString(6468));
      GDataFetchPhotos(*client, token, photos, [&] { return P.Stopped(); });
      P.Count(6);
    });
    photoWorker.Run(GetLngString(6766), this);
    r.Photos = GDataStorePhotos(photos, *book);
  }
  FillTree(nullptr);
  Refresh();
  if (r.Failed != TGDataImportResult::gfNone)
    ErrorBox(GetLngString(6767), 0);
  else
    InfoBox(FormatW(GetLngString(6768), {r.Contacts}), 0);
}
