/*
 * Builds the print setup dialog and moves print settings between its controls and a private
 * TMsgPrintControl. SetPrnCtl copies the caller's settings into that object and fills the
 * controls; PrnCtl reads the controls back into it and returns it. Margins pass through the text
 * fields in the unit LUnit names, so LUnit and the shown texts must change together. Fonts have no
 * controls of their own and wait in the Fonts array between the two calls. The constructor loads
 * the global print settings first, so the dialog is filled even before a caller sets its own.
 */
#include "viewer/ui/msg_print_setup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include "config/workplace_settings.h"
#include "viewer/print/print_settings.h"

namespace viewer {

namespace {
QString Q(const std::u16string &S) { return QString::fromStdU16String(S); }

::QFont ToQFont(const TFontDesc &F) {
  ::QFont Font(Q(F.Name));
  // A size of 0 or less keeps Qt's default size, since setPointSize accepts positive values only.
  if (F.Size > 0) Font.setPointSize(F.Size);
  Font.setBold(F.Style & fsBold);
  Font.setItalic(F.Style & fsItalic);
  Font.setUnderline(F.Style & fsUnderline);
  return Font;
}
}  // namespace

TMsgPrintSetup::TMsgPrintSetup(QWidget *Parent) : QDialog(Parent), fCtl(std::make_unique<TMsgPrintControl>()) {
  setWindowTitle(QStringLiteral("Print Setup"));
  setMinimumSize(510, 420);
  auto *Top = new QVBoxLayout(this);
  Pages = new QTabWidget(this);
  Top->addWidget(Pages, 1);

  // General: margins, units, viewer profile and printer.
  auto *General = new QWidget;
  auto *GL = new QVBoxLayout(General);
  auto *Margins = new QGroupBox(QStringLiteral("Margins"));
  auto *ML = new QGridLayout(Margins);
  const char *Names[4] = {"&Left:", "&Right:", "&Top:", "&Bottom:"};
  // The index order left, right, top, bottom is the one GetMargin and SetMargin use. Each grid row
  // takes two label and field pairs: i = 3 goes to row 1, with its label in column 2 and its field
  // in column 3.
  for (int i = 0; i < 4; ++i) {
    Masks[i] = new QLineEdit;
    Masks[i]->setMaxLength(7);
    auto *L = new QLabel(QString::fromLatin1(Names[i]));
    L->setBuddy(Masks[i]);
    ML->addWidget(L, i / 2, (i % 2) * 2);
    ML->addWidget(Masks[i], i / 2, (i % 2) * 2 + 1);
  }
  GL->addWidget(Margins);
  auto *Units = new QGroupBox(QStringLiteral("Units"));
  auto *UL = new QHBoxLayout(Units);
  rbInches = new QRadioButton(QStringLiteral("&Inches"));
  rbMillimeters = new QRadioButton(QStringLiteral("&Millimeters"));
  UL->addWidget(rbInches);
  UL->addWidget(rbMillimeters);
  GL->addWidget(Units);
  auto *PL = new QHBoxLayout;
  auto *PLabel = new QLabel(QStringLiteral("&Use Viewer Profile:"));
  cbProfile = new QComboBox;
  PLabel->setBuddy(cbProfile);
  bViewerProfiles = new QPushButton(QStringLiteral("Viewer profiles..."));
  PL->addWidget(PLabel);
  PL->addWidget(cbProfile, 1);
  PL->addWidget(bViewerProfiles);
  GL->addLayout(PL);
  bSetupPrinter = new QPushButton(QStringLiteral("&Setup Printer..."));
  GL->addWidget(bSetupPrinter, 0, Qt::AlignLeft);
  GL->addStretch(1);
  Pages->addTab(General, QStringLiteral("General"));

  // Template.
  edTemplate = new QPlainTextEdit;
  Pages->addTab(edTemplate, QStringLiteral("Template"));

  // Page numbers.
  auto *Numbers = new QWidget;
  auto *NL = new QVBoxLayout(Numbers);
  cbNumbers = new QCheckBox(QStringLiteral("&Print page numbers"));
  NL->addWidget(cbNumbers);
  auto *Row = new QHBoxLayout;
  auto *Align = new QGroupBox(QStringLiteral("Alignment"));
  auto *AL = new QGridLayout(Align);
  rbLeft = new QRadioButton(QStringLiteral("Left"));
  rbCentre = new QRadioButton(QStringLiteral("Centre"));
  rbRight = new QRadioButton(QStringLiteral("Right"));
  AL->addWidget(rbLeft, 0, 0);
  AL->addWidget(rbCentre, 0, 1);
  AL->addWidget(rbRight, 1, 0);
  auto *Location = new QGroupBox(QStringLiteral("Location"));
  auto *LL = new QVBoxLayout(Location);
  rbTop = new QRadioButton(QStringLiteral("Top"));
  rbBottom = new QRadioButton(QStringLiteral("Bottom"));
  LL->addWidget(rbTop);
  LL->addWidget(rbBottom);
  Row->addWidget(Align);
  Row->addWidget(Location);
  NL->addLayout(Row);
  cbUseTemplate = new QCheckBox(QStringLiteral("&Use the specified template:"));
  NL->addWidget(cbUseTemplate);
  edNumTemplate = new QPlainTextEdit;
  NL->addWidget(edNumTemplate, 1);
  auto *SL = new QHBoxLayout;
  lSample = new QLabel(QStringLiteral("Sample of page footer/header"));
  lSample->setAlignment(Qt::AlignCenter);
  lSample->setWordWrap(true);
  bFont = new QPushButton(QStringLiteral("Font..."));
  SL->addWidget(lSample, 1);
  SL->addWidget(bFont);
  NL->addLayout(SL);
  Pages->addTab(Numbers, QStringLiteral("Page numbers"));

  auto *Buttons = new QHBoxLayout;
  bOK = new QPushButton(QStringLiteral("&OK"));
  bOK->setDefault(true);
  bCancel = new QPushButton(QStringLiteral("Cancel"));
  bHelp = new QPushButton(QStringLiteral("Help"));
  Buttons->addStretch(1);
  Buttons->addWidget(bOK);
  Buttons->addWidget(bCancel);
  Buttons->addWidget(bHelp);
  Top->addLayout(Buttons);

  // The radio groups of each box.
  for (auto Group : {std::vector<QRadioButton *>{rbInches, rbMillimeters}, {rbLeft, rbCentre, rbRight}, {rbTop, rbBottom}}) {
    // A button group is exclusive by default, so SetPrnCtl only has to check one button and the
    // others in the group clear themselves. The dialog owns the groups.
    auto *G = new QButtonGroup(this);
    for (QRadioButton *B : Group) G->addButton(B);
  }

  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The signal must be clicked, which setChecked does not send. With toggled, SetPrnCtl's choice
  // of a unit would run UnitClicked and convert the margins from their texts.
  connect(rbInches, &QRadioButton::clicked, this, [this] { UnitClicked(kUnitInches); });
  connect(rbMillimeters, &QRadioButton::clicked, this, [this] { UnitClicked(kUnitMillimetres); });
  // Here toggled is wanted, as it also follows a setChecked that changes the state.
  connect(cbNumbers, &QCheckBox::toggled, this, [this] { EnableControls(); });
  connect(cbUseTemplate, &QCheckBox::toggled, this, [this] { EnableControls(); });
  connect(bViewerProfiles, &QPushButton::clicked, this, [this] {
    // The selection is remembered by id before the callback, because the list may come back with
    // other entries or another order. With nothing selected the index is -1 and
    // kCurrentViewerProfile stands in.
    const int At = cbProfile->currentIndex();
    const std::int32_t Id = At >= 0 && At < static_cast<int>(fProfiles.size()) ? fProfiles[At].Id : kCurrentViewerProfile;
    if (OnViewerProfiles) OnViewerProfiles();
    FillProfiles(Id);
  });
  connect(bSetupPrinter, &QPushButton::clicked, this, [this] {
    QPrinter Printer;
    QPageSetupDialog(&Printer, this).exec();
  });
  connect(bFont, &QPushButton::clicked, this, [this] {
    QFontDialog Dialog(ToQFont(Fonts[4]), this);
    // Serves both the live preview and the accepted font. It leaves Fonts[4].Color alone, so the
    // page-number colour survives a change of font.
    auto Take = [this](const ::QFont &F) {
      Fonts[4].Name = F.family().toStdU16String();
      Fonts[4].Size = F.pointSize();
      Fonts[4].Style = (F.bold() ? fsBold : 0u) | (F.italic() ? fsItalic : 0u) | (F.underline() ? fsUnderline : 0u);
      MakeUpHTML();
    };
    connect(&Dialog, &QFontDialog::currentFontChanged, this, Take);
    if (Dialog.exec() == QDialog::Accepted) Take(Dialog.selectedFont());
  });

  // The stored place, else centred.
  const TWorkplaceSettings &W = WorkplaceSettings();
  resize(486, 382);
  // A stored X above -10000 counts as a stored place.
  if (W.PrnSetupPosX > -10000) {
    setGeometry(W.PrnSetupPosX, W.PrnSetupPosY, W.PrnSetupPosW, W.PrnSetupPosH);
  } else if (const QScreen *S = QGuiApplication::primaryScreen()) {
    // Subtracting the dialog's own centre gives its top left corner: a 510 by 420 dialog on a 1920
    // by 1080 screen at the origin goes to (705, 330).
    move(S->geometry().center() - rect().center());
  }
  // Must be set before SetPrnCtl, whose first margin texts are written in this unit.
  LUnit = kUnitMillimetres;
  Pages->setCurrentIndex(0);
  SetPrnCtl(GlobalPrintControl());
  // The profile list was still empty during SetPrnCtl, so the selection is made here; later
  // SetPrnCtl calls find the filled list and select by id.
  FillProfiles(kCurrentViewerProfile);
}

TMsgPrintSetup::~TMsgPrintSetup() = default;

void TMsgPrintSetup::HideTemplatePage() {
  // The editor keeps its text, and PrnCtl still reads the template from it.
  edTemplate->setEnabled(false);
  Pages->setTabVisible(Pages->indexOf(edTemplate), false);
}

// The text is read in LUnit, so LUnit must still be the unit the text was written in.
double TMsgPrintSetup::GetMargin(int Idx) { return MarginFromField(Masks[Idx]->text().toStdU16String(), LUnit); }

void TMsgPrintSetup::SetMargin(int Idx, double V) { Masks[Idx]->setText(Q(MarginFieldText(V, LUnit))); }

void TMsgPrintSetup::FillProfiles(std::int32_t Select) {
  // fProfiles and the rows of cbProfile run in parallel: a combo index is used directly as an
  // index into fProfiles, so the two must be refilled together.
  fProfiles = ViewerProfileEntries();
  cbProfile->clear();
  for (const auto &E : fProfiles) cbProfile->addItem(Q(E.Name));
  cbProfile->setCurrentIndex(ProfileEntryIndex(fProfiles, Select));
}

void TMsgPrintSetup::SetPrnCtl(TMsgPrintControl &C) {
  // From here on the dialog works on its own copy; C is not touched again, and the caller has to
  // take the result from PrnCtl.
  fCtl->AssignPrintValues(C);
  TMsgPrintControl &S = *fCtl;
  SetMargin(0, MLeft(S));
  SetMargin(1, MRight(S));
  SetMargin(2, MTop(S));
  SetMargin(3, MBottom(S));
  edTemplate->setPlainText(Q(TemplateW(S)));
  // The slots are 0 for the default font, 1 for the QFont values, 2 for the DefPre name alone, 3
  // for the HColor colour and 4 for page numbers. PrnCtl must read them back in the same way.
  Fonts[0] = {DefFont(S), DefSize(S), DefColor(S), DefStyle(S)};
  Fonts[2] = {DefPre(S), 0, 0, 0};
  Fonts[1] = {QFont(S), QSize(S), QColor(S), QStyle(S)};
  // Slot 3 borrows the default font's name, size and style; PrnCtl stores only its colour.
  Fonts[3] = Fonts[0];
  Fonts[3].Color = HColor(S);
  Fonts[4] = {NumFont(S), NumSize(S), NumColor(S), NumStyle(S)};
  cbNumbers->setChecked(Numbers(S));
  (NumOnTop(S) ? rbTop : rbBottom)->setChecked(true);
  cbUseTemplate->setChecked(NumUseTemplate(S));
  const int Choice = AlignmentChoice(NumAlign(S));
  (Choice == 0 ? rbLeft : Choice == 2 ? rbRight : rbCentre)->setChecked(true);
  edNumTemplate->setPlainText(Q(NumTemplate(S)));
  // A stored unit other than inches is treated as millimetres.
  const int Unit = _Unit(S) == kUnitInches ? kUnitInches : kUnitMillimetres;
  (Unit == kUnitInches ? rbInches : rbMillimeters)->setChecked(true);
  // If no entry has the stored id, the combo keeps the selection it had.
  for (std::size_t i = 0; i < fProfiles.size(); ++i)
    if (fProfiles[i].Id == VProfileID(S)) cbProfile->setCurrentIndex(static_cast<int>(i));
  // Called directly because toggled stays silent when setChecked leaves a box as it was.
  EnableControls();
  // The margins are shown in the settings' own unit: they are set again
  // from the values, not converted from the text, so nothing is lost.
  if (Unit != LUnit) {
    // LUnit changes first, since SetMargin formats with it.
    LUnit = Unit;
    SetMargin(0, MLeft(S));
    SetMargin(1, MRight(S));
    SetMargin(2, MTop(S));
    SetMargin(3, MBottom(S));
  }
  MakeUpHTML();
}

// The returned reference is to the dialog's own object and ends with the dialog, so a caller that
// needs the values longer must copy them.
TMsgPrintControl &TMsgPrintSetup::PrnCtl() {
  TMsgPrintControl &S = *fCtl;
  SetMLeft(S, GetMargin(0));
  SetMRight(S, GetMargin(1));
  SetMTop(S, GetMargin(2));
  SetMBottom(S, GetMargin(3));
  SetTemplateW(S, edTemplate->toPlainText().toStdU16String());
  SetDefFont(S, Fonts[0].Name);
  SetDefSize(S, Fonts[0].Size);
  SetDefStyle(S, Fonts[0].Style);
  SetDefColor(S, Fonts[0].Color);
  SetDefPre(S, Fonts[2].Name);
  SetQFont(S, Fonts[1].Name);
  SetQSize(S, Fonts[1].Size);
  SetQStyle(S, Fonts[1].Style);
  SetQColor(S, Fonts[1].Color);
  SetHColor(S, Fonts[3].Color);
  SetNumFont(S, Fonts[4].Name);
  SetNumSize(S, Fonts[4].Size);
  SetNumStyle(S, Fonts[4].Style);
  SetNumColor(S, Fonts[4].Color);
  SetNumbers(S, cbNumbers->isChecked());
  SetNumOnTop(S, rbTop->isChecked());
  SetNumUseTemplate(S, cbUseTemplate->isChecked());
  // Anything but left or right is stored as choice 1, centre, matching the fallback in SetPrnCtl.
  SetNumAlign(S, NumAlignOfChoice(rbLeft->isChecked() ? 0 : rbRight->isChecked() ? 2 : 1));
  SetNumTemplate(S, edNumTemplate->toPlainText().toStdU16String());
  Set_Unit(S, LUnit);
  const int At = cbProfile->currentIndex();
  // Without a selected entry the profile id copied in by SetPrnCtl stays.
  if (At >= 0 && At < static_cast<int>(fProfiles.size())) SetVProfileID(S, fProfiles[At].Id);
  return S;
}

void TMsgPrintSetup::UnitClicked(int Unit) {
  // A click on the unit already in use must not send the margins through their texts again.
  if (Unit == LUnit) return;
  double M[4];
  // All four margins are read in the old unit before LUnit changes, then written in the new one. M
  // holds inches throughout: a 1 inch margin stays 1.0 and only its text changes.
  for (int i = 0; i < 4; ++i) M[i] = GetMargin(i);
  LUnit = Unit;
  for (int i = 0; i < 4; ++i) SetMargin(i, M[i]);
}

void TMsgPrintSetup::EnableControls() {
  const bool On = cbNumbers->isChecked();
  for (QWidget *W : {static_cast<QWidget *>(rbLeft), static_cast<QWidget *>(rbCentre),
                     static_cast<QWidget *>(rbRight), static_cast<QWidget *>(rbTop),
                     static_cast<QWidget *>(rbBottom), static_cast<QWidget *>(cbUseTemplate),
                     static_cast<QWidget *>(bFont), static_cast<QWidget *>(lSample)})
    W->setEnabled(On);
  // The number template needs both boxes checked: page numbers on and the template in use.
  edNumTemplate->setEnabled(On && cbUseTemplate->isChecked());
}

void TMsgPrintSetup::MakeUpHTML() {
  lSample->setFont(ToQFont(Fonts[4]));
  QPalette P = lSample->palette();
  const std::uint32_t C = Fonts[4].Color;
  // The font colour has red in its low byte, so 0x0000FF gives QColor(255, 0, 0).
  P.setColor(QPalette::WindowText, ::QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF));
  lSample->setPalette(P);
}

void TMsgPrintSetup::done(int Result) {
  // OK and Cancel alike keep the dialog's place for the next opening.
  TWorkplaceSettings &W = WorkplaceSettings();
  // geometry() leaves out the window frame, as setGeometry in the constructor does, so the dialog
  // does not drift by the frame's size from one opening to the next.
  const QRect G = geometry();
  W.PrnSetupPosX = G.x();
  W.PrnSetupPosY = G.y();
  W.PrnSetupPosW = G.width();
  W.PrnSetupPosH = G.height();
  // Comes last, so the place is already stored when QDialog hides the dialog and sends its
  // finished signal.
  QDialog::done(Result);
}

}  // namespace viewer
