#include "addrbook/ui/import_export_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/posted_objects.h"

TImportExportForm::TImportExportForm(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("ImportExportForm"));
  resize(393, 106);
  auto *outer = new QVBoxLayout(this);
  lCaption = new QLabel(this);
  pProgressBar = new QProgressBar(this);
  pProgressBar->setTextVisible(false);
  outer->addWidget(lCaption);
  outer->addWidget(pProgressBar);
  auto *row = new QHBoxLayout;
  bCancel = new QPushButton(QStringLiteral("Cancel"), this);
  row->addStretch();
  row->addWidget(bCancel);
  row->addStretch();
  outer->addLayout(row);
  connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
  fHandle = AllocateMessageTarget([this](TWindowMessage &M) { return HandleMessage(M); });
}

TImportExportForm::~TImportExportForm() { DeallocateMessageTarget(fHandle); }

LRESULT TImportExportForm::HandleMessage(TWindowMessage &M) {
  switch (M.Msg) {
    case kImpExpTotal: fScale.SetTotal(static_cast<std::uint32_t>(M.LParam)); break;
    case kImpExpCurrent: {
      const TProgressScale::TBarChange C = fScale.Update(static_cast<std::uint32_t>(M.LParam));
      if (C.SetMax) pProgressBar->setMaximum(C.Max);
      if (C.SetPos) pProgressBar->setValue(C.Pos);
      break;
    }
    case kImpExpCaption:
      if (const auto *S = dynamic_cast<const TSentStringW *>(M.Object.get()))
        lCaption->setText(QString::fromStdU16String(S->SW));
      break;
    case WM_CLOSE: close(); break;
    default: break;
  }
  return 0;
}

void TImportExportForm::showEvent(QShowEvent *E) {
  TBasicForm::showEvent(E);
  if (fActivated) return;
  fActivated = true;
  if (ImpExpThread) ImpExpThread->Start(fHandle);
}

void TImportExportForm::done(int Result) {
  if (!fTerminated && ImpExpThread) {
    fTerminated = true;
    ImpExpThread->Terminate();
  }
  TBasicForm::done(Result);
}
