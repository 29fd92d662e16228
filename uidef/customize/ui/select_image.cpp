/*
 * Builds the glyph chooser and runs it as a modal dialog. Fill creates the entries, which the form
 * owns in FEntries while the tree refers to them by plain pointer. A change of focus or a call of
 * SelectId ends in UpdatePreview, which shows the large picture for real glyphs only. SelectGlyph
 * wraps all this in one call that gives back an id or -1.
 */
#include "uidef/customize/ui/select_image.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/canvas.h"
#include "widgets/treeview/ui/xtree_view.h"
#include "uidef/customize/ui/glyph_cells.h"
#include "uidef/glyphs/glyph_manager.h"
#include "uidef/model/ident_cache.h"
#include "uidef/model/named_ui_texts.h"

std::u16string TImagesColumns::GetColumnName(std::int32_t) { return GetNamedUIString(u"Images"); }

void TImagesColumns::GetItemText(std::int32_t, TObject *AData, std::u16string &Text, std::int32_t) {
  // Data of another type leaves Text as the caller passed it.
  if (const auto *g = dynamic_cast<TGlyphInfo *>(AData)) Text = g->S;
}

void TImagesColumns::DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State,
                                   const TRect &R, TCanvas &Canvas, std::int32_t Index) {
  const auto *g = dynamic_cast<TGlyphInfo *>(AData);
  if (g && g->def) DrawRowGlyph(Canvas, TRect{R.Left, R.Top, R.Left + 16, R.Bottom}, g->Id);
  TRect text = R;
  // The indent applies with or without a glyph, so all texts line up. In a column from 10 to 25
  // the left edge stops at 25 instead of 32, which keeps the rectangle from turning inside out.
  text.Left = std::min(R.Right, R.Left + 22);
  TXTVColumns::DrawIndexText(ANode, AData, ScreenR, State, text, Canvas, Index);
}

TfrmSelectImage::TfrmSelectImage(QWidget *Owner) : TBasicForm(Owner) {
  setObjectName(QStringLiteral("frmSelectImage"));
  setWindowTitle(QStringLiteral("Select Image"));
  xtvImages = new TXTreeView(this);
  xtvImages->setObjectName(QStringLiteral("xtvImages"));
  xtvImages->SetColumns(std::make_unique<TImagesColumns>(xtvImages));
  xtvImages->Core().SetShowHeader(true);
  xtvImages->Nodes().SetMultiSelect(false);
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // Leaves two scroll bar widths free: an extent of 17 gives a column of 266 pixels. The width
  // never falls below 100.
  xtvImages->Columns().Add(0, std::max(100, 300 - 2 * scroll));
  FBigSize = ToolbarGlyphSize();
  BigImagePanel = new QWidget(this);
  BigImagePanel->setObjectName(QStringLiteral("BigImagePanel"));
  // At least 24 by 24 for the picture plus a border of one pixel all round: a 32 pixel glyph gives
  // a panel of 34 and a picture box of 32.
  BigImagePanel->setFixedSize(std::max(FBigSize.width(), 24) + 2, std::max(FBigSize.height(), 24) + 2);
  PaintBox = new QLabel(BigImagePanel);
  PaintBox->setGeometry(1, 1, BigImagePanel->width() - 2, BigImagePanel->height() - 2);
  PaintBox->setAutoFillBackground(true);
  QPalette white = PaintBox->palette();
  white.setColor(QPalette::Window, Qt::white);
  PaintBox->setPalette(white);
  BigImagePanel->hide();
  btOK = new QPushButton(QStringLiteral("&OK"), this);
  btCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btOK->setDefault(true);
  auto *top = new QHBoxLayout;
  top->addWidget(xtvImages, 1);
  auto *side = new QVBoxLayout;
  side->addWidget(BigImagePanel);
  side->addStretch(1);
  top->addLayout(side);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOK);
  buttons->addWidget(btCancel);
  auto *all = new QVBoxLayout(this);
  all->addLayout(top, 1);
  all->addLayout(buttons);
  resize(360, 400);
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  xtvImages->OnFocusItem = [this](TXTreeView *, TObject *) { UpdatePreview(); };
  // A double click with nothing selected leaves the dialog open.
  xtvImages->OnDblClick = [this](TXTreeView *) {
    if (Selected()) accept();
  };
}

// The members, FEntries among them, are destroyed before QWidget deletes the child tree, so the
// tree has to let go of its pointers to the entries first.
TfrmSelectImage::~TfrmSelectImage() { xtvImages->Nodes().Clear(); }

void TfrmSelectImage::Fill(std::uint32_t CurrentId) {
  FCurImg = CurrentId;
  if (!FEntries.empty()) return;
  auto add = [this](std::uint32_t Id, PGlyphDef Def, std::u16string S) {
    auto g = std::make_unique<TGlyphInfo>();
    g->Id = Id;
    g->def = Def;
    g->S = std::move(S);
    // The pointer stays valid after the move below and when FEntries grows, because the owning
    // pointer moves and the entry itself does not.
    xtvImages->Nodes().Add(0, g.get());
    FEntries.push_back(std::move(g));
  };
  add(0, nullptr, u"<" + GetNamedUIString(u"default") + u">");
  add(1, nullptr, u"<" + GetNamedUIString(u"none") + u">");
  CheckResources();
  const TXMLGlyphParser &glyphs = GlyphResources().Glyphs();
  // Every glyph of the list is offered, the first one too.
  for (int i = 0; i < glyphs.GetGlyphDefCount(); ++i)
    add(glyphs.GetGlyphId(i), glyphs.GetGlyphDef(i), GetCRC32Name(glyphs.GetGlyphId(i)));
  SelectId(CurrentId);
}

// An id without an entry leaves the selection as it was; if an id occurred twice, the first entry
// would win. The preview is refreshed here directly, whether or not the tree reports a selection
// made by code.
void TfrmSelectImage::SelectId(std::uint32_t Id) {
  for (const auto &g : FEntries)
    if (g->Id == Id) {
      xtvImages->Nodes().SetSelectedData(g.get());
      break;
    }
  UpdatePreview();
}

TGlyphInfo *TfrmSelectImage::Selected() const {
  return dynamic_cast<TGlyphInfo *>(xtvImages->Nodes().SelectedData());
}

// isHidden() reads the panel's own state, so the answer holds before the dialog is on screen, when
// isVisible() would be false.
bool TfrmSelectImage::PreviewShown() const { return !BigImagePanel->isHidden(); }

void TfrmSelectImage::UpdatePreview() {
  const TGlyphInfo *g = Selected();
  if (!g || !g->def) {
    BigImagePanel->hide();
    return;
  }
  QPixmap big(PaintBox->size());
  big.fill(Qt::white);
  QPainter p(&big);
  p.drawPixmap(FOffs, ToolbarGlyphPixmap(g->Id));
  // Painting has to be finished before the label takes the pixmap.
  p.end();
  PaintBox->setPixmap(big);
  BigImagePanel->show();
}

std::int64_t SelectGlyph(QWidget *Owner, std::uint32_t Current) {
  TfrmSelectImage form(Owner);
  form.Fill(Current);
  if (form.exec() != QDialog::Accepted) return -1;
  const TGlyphInfo *g = form.Selected();
  // The 64-bit result leaves room for -1 beside every 32-bit id. Accepting with nothing selected
  // counts as cancelled.
  return g ? static_cast<std::int64_t>(g->Id) : -1;
}
