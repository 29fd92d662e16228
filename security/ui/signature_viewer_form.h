#pragma once
// The digital signature window: the verdict of an S/MIME verification as a
// line of text and a tree of the signers, each with its time stamps and the
// time-stamp authority's signers below them, in four columns (status,
// signing time, issued to, issued by). A row's certificate opens in the
// certificate window.

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "security/smime/smime_signature_tree.h"
#include "security/smime/smime_system_certs.h"

// One row of the tree (the node's data).
class TSignatureNodeData : public TObject {
public:
  explicit TSignatureNodeData(const TSignatureRow &R) : Row(R) {}
  TSignatureRow Row;  // its children are rows of their own
};

class TDigitalSignatureViewerForm : public TBasicForm {
  Q_OBJECT
public:
  TDigitalSignatureViewerForm(const TPKCS7VerifyResultInt &R, TObject *AUser, QWidget *Owner = nullptr);
  ~TDigitalSignatureViewerForm() override;

  // Fills the window; the first show runs it.
  void Activate();
  // The row's certificate (the selected row, else the first visible one) in
  // the certificate window; nothing without a certificate.
  void ViewClicked();
  // The data of the row View works on (nullptr for none).
  TSignatureNodeData *ViewTarget();

  QLabel *lReportW;
  QPushButton *bOK, *bView;
  TXTreeView *xtSigners;

  TObject *FUser;
  const TPKCS7VerifyResultInt &FRes;
  std::vector<TX509Owned> AuxWrappers;  // the certificates that serve for chains

protected:
  void showEvent(QShowEvent *E) override;

private:
  void AddRow(std::int32_t Parent, const TSignatureRow &Row);
  std::vector<std::unique_ptr<TSignatureNodeData>> fRows;
  bool Activated = false;
};

// Shows the signature window modally: its modal result.
int ShowSignatureViewer(QWidget *Owner, const TPKCS7VerifyResultInt &R, TObject *AUser);
// Fills the hooks that show a verification result and a certificate
// (SmimeShowVerifyResult, SmimeShowCertificate) with these windows.
bool InstallSmimeWindows();
