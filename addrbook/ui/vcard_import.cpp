/*
 * Reads a file's cards into an owning vector and runs them through one modal TAddressEditor, which
 * works on them through pointers and references. Every read problem ends in an empty vector: add
 * mode then reports and stops, edit mode goes on with a card built from Edit's defaults. Add mode
 * returns the editor's outcome, while edit mode loops over save and editor until the file is
 * written or the user gives up.
 */
#include "addrbook/ui/vcard_import.h"

#include <QDialog>
#include <QPushButton>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "addrbook/addr_window_data.h"
#include "addrbook/address_item.h"
#include "addrbook/book_vcard.h"
#include "addrbook/ui/address_editor.h"
#include "addrbook/ui/contact_cert_page.h"
#include "config/store_files.h"
#include "foundation/files_paths.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/report_except.h"
#include "foundation/text_format.h"
#include "platform/utf.h"
#include "widgets/ui/basic_form.h"

namespace {

constexpr int kMsgCannotReadVCard = 390, kMsgVCardCaption = 391, kMsgCannotSaveVCard = 392;

std::u16string BaseName(const std::u16string &File) {
  const std::size_t slash = File.find_last_of(u"/\\");
  return slash == std::u16string::npos ? File : File.substr(slash + 1);
}

}  // namespace

bool ImportVCardFile(TAddrWindowData &Data, const std::u16string &File, int Flags, QWidget *Owner,
                     const TVCardFileEdit &Edit) {
  const bool add = (Flags & vcfAddMode) != 0;
  std::vector<std::unique_ptr<TAddressItem>> cards;
  std::string version;
  try {
    std::string text;
    if (Flags & vcfInStore) {
      TMemoryStream m;
      if (LoadStoreFileToStream(File, m)) text = m.DataString();
    } else {
      // A file that cannot be opened yields empty text here, which later counts as a file without
      // a card.
      std::ifstream in(Utf16ToUtf8(File), std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TVCardReadOptions options;
    options.NoTemplates = add;
    options.StopAtInvalid = true;
    cards = ReadVCards(text, options, &version);
  } catch (const std::exception &e) {
    // Only logged: cards stays empty, and the two checks below decide what that means for each
    // mode.
    WriteExLog(u"ABvCard", u"1", &e);
  }
  if (cards.empty() && add) {
    ErrorBox(GetLngString(kMsgCannotReadVCard));
    return false;
  }
  if (cards.empty()) {
    auto card = std::make_unique<TAddressItem>();
    card->SetName(Edit.DefaultName);
    if (!Edit.DefaultEmail.empty()) card->AddEmail(Edit.DefaultEmail);
    // Attribute 9 is the company.
    if (!Edit.DefaultCompany.empty()) card->SetIdxAttr(9, Edit.DefaultCompany);
    cards.push_back(std::move(card));
  }
  // The cards outlive the editor: it is modal and freed here.
  std::unique_ptr<TAddressEditor> E(TBasicForm::CreateForm<TAddressEditor>(Data, Owner));
  E->setWindowTitle(QString::fromStdU16String(FormatW(GetLngString(kMsgVCardCaption), {BaseName(File)})));
  E->setModal(true);
  E->ShowCertificatesPage((Flags & vcfShowCerts) != 0);
  if (add) {
    // Bare pointers into cards, so the vector must keep its elements while the editor runs.
    std::vector<TAddressItem *> list;
    for (const std::unique_ptr<TAddressItem> &c : cards) list.push_back(c.get());
    E->SetAddList(list);
    // Without OK the editor ends with Cancel; what "Add to address book" added stays.
    if (!(Flags & vcfKeepOK)) {
      E->bOK->setEnabled(false);
      E->bOK->hide();
    }
    return E->exec() == QDialog::Accepted && E->Success();
  }
  // The editor gets the card itself, so what OK stores in it is what SaveVCards writes below. The
  // file's other cards are not shown but are written back too.
  E->SetPersonalCard(*cards.front());
  if (E->tsCerts) {
    E->tsCerts->SetUser(Edit.User);
    TCertWrapperList certs;
    // Null wrappers and those without a certificate are skipped, and the page works on copies, so
    // Edit.Certs stays unchanged.
    if (Edit.Certs)
      for (const auto &w : *Edit.Certs)
        if (w && w->HasCert()) certs.push_back(w->Copy());
    E->tsCerts->SetCerts(std::move(certs));
    if (Flags & vcfOpenCerts) E->OpenCertificates(Edit.CertImport);
  }
  if (E->exec() != QDialog::Accepted || !E->Success()) return false;
  if (E->tsCerts && E->tsCerts->Modified() && Edit.CertsChanged) Edit.CertsChanged(E->tsCerts->Certificates());
  std::vector<TAddressItem *> all;
  for (const std::unique_ptr<TAddressItem> &c : cards) all.push_back(c.get());
  for (;;) {
    try {
      TMemoryStream out;
      // version is still empty when no card was read, so a card made from the defaults is written
      // as 2.1.
      SaveVCards(out, all, version == "3.0");
      if (Flags & vcfInStore) {
        SaveStreamToStoreFile(File, out);
      } else {
        // This writer reports by its result, so the throw brings its failure into the same handler
        // as the exceptions of the other calls.
        int error = 0;
        if (!WriteFileAtomically(File, out.DataString(), error))
          throw Exception(FormatW(u"%s cannot be written (error %d).", {File, error}));
      }
      return true;
    } catch (const std::exception &e) {
      WriteExLog(u"ABvCard", u"2", &e);
      ErrorBox(GetLngString(kMsgCannotSaveVCard));
    }
    // The user may change the card and try again, or cancel.
    if (E->exec() != QDialog::Accepted || !E->Success()) return false;
  }
}
