#pragma once
// The glyph chooser ("Select Image"): every glyph of the glyph definitions
// by name, with its small picture in the list and a large preview beside it,
// and the two entries "<default>" (0) and "<none>" (1) first.

#include <QPixmap>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "widgets/ui/basic_form.h"
#include "widgets/treeview/xtv_columns.h"
#include "platform/object.h"
#include "uidef/glyphs/glyph_parser.h"

class QLabel;
class QPushButton;
class TXTreeView;

struct TGlyphInfo : public TObject {
  std::uint32_t Id = 0;      // 0 the default entry, 1 the none entry
  PGlyphDef def = nullptr;   // nullptr for the two special entries
  std::u16string S;          // the text shown
};

// The list's one column, headed "Images": the glyph at the left, the text 22 pixels in.
class TImagesColumns : public TXTVColumns {
public:
  explicit TImagesColumns(TXTreeView *Tree) : FTree(Tree) {}
  std::u16string GetColumnName(std::int32_t) override;
  void GetItemText(std::int32_t ANode, TObject *AData, std::u16string &Text, std::int32_t AIndex) override;
  void DrawIndexText(std::int32_t ANode, TObject *AData, const TRect &ScreenR, TXTVDrawState State, const TRect &R,
                     TCanvas &Canvas, std::int32_t Index) override;

private:
  TXTreeView *FTree;
};

class TfrmSelectImage : public TBasicForm {
  Q_OBJECT
public:
  explicit TfrmSelectImage(QWidget *Owner = nullptr);
  ~TfrmSelectImage() override;

  // Fills the list (only while it is empty) and selects the entry of CurrentId.
  void Fill(std::uint32_t CurrentId);
  // The entry selected; nullptr for none.
  TGlyphInfo *Selected() const;
  void SelectId(std::uint32_t Id);
  bool PreviewShown() const;
  int EntryCount() const { return static_cast<int>(FEntries.size()); }
  const TGlyphInfo &Entry(int Index) const { return *FEntries[static_cast<std::size_t>(Index)]; }

  QPushButton *btOK = nullptr, *btCancel = nullptr;
  TXTreeView *xtvImages = nullptr;
  QWidget *BigImagePanel = nullptr;
  QLabel *PaintBox = nullptr;

private:
  void UpdatePreview();

  std::uint32_t FCurImg = 0;
  QSize FBigSize;
  QPoint FOffs{0, 0};
  std::vector<std::unique_ptr<TGlyphInfo>> FEntries;
};

// The glyph id chosen for an item whose glyph is Current: 0 default, 1 none, -1 cancelled.
std::int64_t SelectGlyph(QWidget *Owner, std::uint32_t Current);
