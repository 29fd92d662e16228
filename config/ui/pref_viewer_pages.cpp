/*
 * Builds the preferences dialog's viewer and editor pages: each page function looks up its page by
 * name, fills it with controls and registers a load and a store step with Install. Load copies the
 * settings into the controls or into a working copy held by a shared pointer, the handlers change
 * only that, and store writes the result back. The handlers capture by value, so the shared
 * pointers keep the working state alive after the page function has returned. Code that fills
 * controls has to keep their change signals from being taken for the user's edits, by a signal
 * blocker or by a flag. The two profile pages share one working copy, so their load and store each
 * run once.
 */
#include "config/ui/pref_viewer_pages.h"

#include <QApplication>
#include <QButtonGroup>
#include <QIntValidator>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QScrollArea>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <random>
#include <set>

#include "config/config_db.h"
#include "config/editor_sections.h"
#include "config/pref_general_pages.h"
#include "config/pref_viewer_pages.h"
#include "config/ui/pref_dialog.h"
#include "config/ui/pref_page_kit.h"
#include "config/ui/pref_preview_view.h"
#include "config/window_layout.h"
#include "config/workplace_settings.h"
#include "foundation/charsets.h"
#include "foundation/message_boxes.h"
#include "foundation/messages.h"
#include "foundation/text_format.h"

namespace {

using namespace pref_kit;

// A colour as Qt shows it: system colours through the palette.
QColor ColourOf(std::uint32_t C) {
  // A top byte of 0xFF marks a system colour: 0xFF000005 becomes the palette's Base colour and
  // every other low byte its Text colour. The palette is asked on each call, so the result follows
  // the palette in force at that time.
  if ((C & 0xFF000000u) == 0xFF000000u) {
    return (C & 0xFF) == 5 ? QApplication::palette().color(QPalette::Base)
                           : QApplication::palette().color(QPalette::Text);
  }
  // Plain colours hold red in the lowest byte, then green, then blue. 0x000080 gives red 128 with
  // green and blue 0, and 0xFF0000 is pure blue.
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF), static_cast<int>((C >> 16) & 0xFF));
}

// The sample header pane's lines as the header pane draws them: the field
// names and values on their backgrounds shading into their gradient colours,
// the selected field in its own colours, addresses as hot links and a
// separator under each field. Colour gives the pane's colour of an item (0 to 9).
class THeaderSampleDelegate : public QStyledItemDelegate {
public:
  // Colour is called anew on every paint and nothing is cached, so after a colour change a repaint
  // of the view is enough. The function must stay callable as long as the delegate lives.
  THeaderSampleDelegate(QObject *Parent, std::function<QColor(int)> Colour)
      : QStyledItemDelegate(Parent), fColour(std::move(Colour)) {}
  // Set on the value column only; a true value makes that value draw as a hot link.
  static constexpr int kAddressesRole = Qt::UserRole + 1;

  void paint(QPainter *P, const QStyleOptionViewItem &Option, const QModelIndex &Index) const override {
    const bool name = Index.column() == 0;
    const bool selected = (Option.state & QStyle::State_Selected) != 0;
    const QRect r = Option.rect;
    // The painter is shared with the view and the other cells, so its pen and font are put back by
    // the restore at the end.
    P->save();
    if (selected) {
      P->fillRect(r, fColour(5));
    } else {
      // The shading runs from left to right across the cell: names go from colour 1 to colour 8,
      // values from 3 to 9. A selected cell is filled flat with colour 5 instead.
      QLinearGradient shade(r.topLeft(), r.topRight());
      shade.setColorAt(0, fColour(name ? 1 : 3));
      shade.setColorAt(1, fColour(name ? 8 : 9));
      P->fillRect(r, shade);
    }
    const bool link = !name && Index.data(kAddressesRole).toBool();
    // Selection comes first, so a selected address is drawn in colour 4 and not in the link colour
    // 6. A field name is never a link, whatever its data holds.
    P->setPen(selected ? fColour(4) : name ? fColour(0) : link ? fColour(6) : fColour(2));
    P->setFont(Option.font);
    // Two pixels stay free on each side, which is why the text is shortened to the width less 4: a
    // cell 100 pixels wide leaves 96 for the text.
    P->drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                Option.fontMetrics.elidedText(Index.data().toString(), Qt::ElideRight, r.width() - 4));
    // Drawn last and for selected cells too, so that the fill does not cover it. The line lies on
    // the lowest pixel row inside the cell.
    P->setPen(fColour(7));
    P->drawLine(r.bottomLeft(), r.bottomRight());
    P->restore();
  }

private:
  std::function<QColor(int)> fColour;
};

// A colour box: item 0 "default", then a few named colours, then "Custom...".
// The value of an entry is its item data.
QComboBox *ColourBox(QVBoxLayout *C, const char *Name, const char *Label) {
  auto *box = Combo(C, Name, {}, Label);
  // This 0 is only a placeholder, and the entry for Black carries the same value. Handlers
  // therefore have to recognise "default" by index 0 and put in the default colour themselves,
  // never read it from the item data.
  box->addItem(QStringLiteral("default"), QVariant::fromValue<uint>(0));
  const std::pair<const char *, std::uint32_t> named[] = {{"Black", 0x000000}, {"Maroon", 0x000080},
                                                          {"Green", 0x008000}, {"Navy", 0x800000},
                                                          {"Blue", 0xFF0000},  {"Red", 0x0000FF},
                                                          {"Gray", 0x808080},  {"White", 0xFFFFFF}};
  for (const auto &[n, v] : named) box->addItem(QString::fromLatin1(n), QVariant::fromValue<uint>(v));
  return box;
}
// Shows Colour in the box (as "default" when ShowsDefault), adding a custom entry when needed.
void ShowColour(QComboBox *Box, std::uint32_t Colour, bool ShowsDefault) {
  // The box is set from code here, so its change signal is held back; otherwise showing a colour
  // would run the handler that stores one.
  const QSignalBlocker block(Box);
  if (ShowsDefault) {
    Box->setCurrentIndex(0);
    return;
  }
  // The search starts at 1 because the "default" entry holds 0 and would be found for black.
  for (int i = 1; i < Box->count(); ++i)
    if (Box->itemData(i).toUInt() == Colour) {
      Box->setCurrentIndex(i);
      return;
    }
  // The text is the stored number in hexadecimal, so blue comes first: 0xFF8000 is shown as
  // "#ff8000" and means red 0, green 128, blue 255. The added entry stays in the box, so showing
  // the same colour again finds it and adds no second one.
  Box->addItem(QStringLiteral("#%1").arg(Colour, 6, 16, QLatin1Char('0')), QVariant::fromValue<uint>(Colour));
  Box->setCurrentIndex(Box->count() - 1);
}

// ---- Viewer/Editor ----

void ViewerEditorPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsEditorViewer"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbPlainViewType = Combo(c, "cbPlainViewType",
                                {"Plain Text Viewer (fast, no graphical smileys)",
                                 "Rich Text/HTML Viewer (slower, with smileys)"},
                                "Plain text messages:");
  auto *cbDefEditor = Combo(c, "cbDefEditor",
                            {"Plain Text (DizezAd)  - ZezizAdor compatible", "Plain Text (Windows) - Windows-compatible",
                             "HTML with alternative plain text part", "HTML only"},
                            "Default editor:");
  const std::initializer_list<const char *> modes = {"HTML only", "HTML and Plain Text version",
                                                     "Plain Text version and HTML", "Plain Text version only"};
  auto *cbHTMLViewMode = Combo(c, "cbHTMLViewMode", modes, "HTML messages:");
  auto *cbTextHTMLViewMode = Combo(c, "cbTextHTMLViewMode", modes, "Messages with text and HTML parts:");
  auto *cbReplyHTMLinPlain = Check(c, "cbReplyHTMLinPlain", "Reply to HTML in plain text");
  // Shared by the load step and the signal handler below, which both outlive this function. It is
  // true while load sets the controls, so that only a choice by the user marks the view settings
  // as changed.
  auto loading = std::make_shared<bool>(false);
  QObject::connect(cbPlainViewType, &QComboBox::currentIndexChanged, page, [&D, loading] {
    if (!*loading) D.ViewSetChange = true;
  });
  Install(
      D, "tsEditorViewer", TPrefLoadTime::Activation,
      [=] {
        *loading = true;
        const int type = WorkplaceSettings().MessagePreviewType;
        cbPlainViewType->setCurrentIndex(type < 0 ? 0 : type > 2 ? 2 : type);
        cbDefEditor->setCurrentIndex(EditorSettings().Format);
        cbHTMLViewMode->setCurrentIndex(WorkplaceSettings().HTMLViewMode);
        cbTextHTMLViewMode->setCurrentIndex(WorkplaceSettings().TextHTMLViewMode);
        // The box states the opposite of the setting: ticked means ReplyHtml is false. Load and
        // store both negate, and have to be changed together.
        cbReplyHTMLinPlain->setChecked(!EditorSettings().ReplyHtml);
        *loading = false;
      },
      [=] {
        WorkplaceSettings().MessagePreviewType = cbPlainViewType->currentIndex();
        EditorSettings().Format = cbDefEditor->currentIndex();
        WorkplaceSettings().HTMLViewMode = cbHTMLViewMode->currentIndex();
        WorkplaceSettings().TextHTMLViewMode = cbTextHTMLViewMode->currentIndex();
        EditorSettings().ReplyHtml = !cbReplyHTMLinPlain->isChecked();
        // Called after all the values are written, so that a window that redraws at once reads the
        // new settings.
        Services(N).DisplaySettingsApplied();
      });
}

// ---- Editor preferences ----

void EditorPage(TGlobalPrefDlg &D) {
  QWidget *page = D.Page(QStringLiteral("tsEditor"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbWrapQuotes = Check(c, "cbWrapQuotes", "Smart Wrapping of quoted text");
  auto *eQuoteLen = Spin(c, "eQuoteLen", 1, 60, "Quote name limit (characters):");
  auto *eAutosave = Spin(c, "eAutosave", 0, 10000000, "A&uto-save every (sec):");
  static const std::pair<const char *, const char *> captions[] = {
      {"cbAutoIndent", "Auto &Indent"},          {"cbBSIndent", "&Backspace unindents"},
      {"cbSmartTab", "'&Smart' tabs"},           {"cbAutowrap", "&Auto-wrap"},
      {"cbWrapJustify", "&Justify on wrap"},     {"cbPersistentSel", "&Persistent selection"},
      {"cbOverwriteSel", "O&verwrite selection"}, {"cbBriefCaret", "BRI&EF caret shapes"},
      {"cbPreserveSpaces", "P&reserve trailing spaces"}, {"cbBlockInsertCaret", "Blo&ck insert caret"},
      {"cbFreeCaret", "&Free caret positioning"}, {"cbFindAtCaret", "Fi&nd text at caret position"},
      {"cbAutoFmt", "Auto-forma&t"},             {"cbDotDoubleSpace", "Double space between sentences"}};
  // Holds the check boxes in the order of EditorOptionBoxes. Load and store pair box i with rule
  // i, so the table must give the same entries in the same order on every call.
  auto boxes = std::make_shared<std::vector<QCheckBox *>>();
  for (const TEditorOptionBox &b : EditorOptionBoxes()) {
    // An option without an entry in the captions table shows its control name, so a new option
    // still gets a usable box.
    const char *caption = b.Control;
    for (const auto &[n, t] : captions)
      if (std::string_view(n) == b.Control) caption = t;
    boxes->push_back(Check(c, b.Control, caption));
  }
  auto *eLeft = Spin(c, "eLeft", 0, 32000, "&Wrap text at (characters):");
  auto *cbWrapInWindowsEditor = Check(c, "cbWrapInWindowsEditor", "Wrap text in \"Plain text (Windows)\" editor");
  auto *cb_SaveHtmlDefFont = Check(c, "cb_SaveHtmlDefFont", "Save HTML with default font.");
  // These two boxes come out of the loop above, so they are found by object name. Both names must
  // be in the option table, since the pointers are used below without a test.
  QCheckBox *freeCaret = page->findChild<QCheckBox *>(QStringLiteral("cbFreeCaret"));
  QCheckBox *preserve = page->findChild<QCheckBox *>(QStringLiteral("cbPreserveSpaces"));
  QObject::connect(freeCaret, &QCheckBox::toggled, page, [=](bool on) { preserve->setEnabled(on); });
  Install(
      D, "tsEditor", TPrefLoadTime::EveryShow,
      [=] {
        const TWorkplaceSettings &W = WorkplaceSettings();
        cbWrapQuotes->setChecked(W.SmartWrapQuotes);
        eQuoteLen->setValue(W.QuoteNameLimit);
        eAutosave->setValue(EditorSettings().Autosave);
        const auto &boxRules = EditorOptionBoxes();
        for (std::size_t i = 0; i < boxRules.size(); ++i)
          (*boxes)[i]->setChecked(EditorOptionChecked(EditorSettings().Options, boxRules[i]));
        // Needed besides the toggled handler, because setChecked sends no signal when the state
        // stays the same. With free caret off in a fresh box and off in the settings, the handler
        // would not run and the trailing spaces box would stay enabled.
        preserve->setEnabled(freeCaret->isChecked());
        eLeft->setValue(W.QuoteWrapWidth);
        cbWrapInWindowsEditor->setChecked(W.WrapInWindowsEditor);
        cb_SaveHtmlDefFont->setChecked(EditorSettings().SaveHtmlWithDefFont);
      },
      [=] {
        TWorkplaceSettings &W = WorkplaceSettings();
        W.SmartWrapQuotes = cbWrapQuotes->isChecked();
        W.QuoteNameLimit = eQuoteLen->value();
        EditorSettings().Autosave = eAutosave->value();
        const auto &boxRules = EditorOptionBoxes();
        // Each call works on the same Options value and applies one box to it, so the boxes add up
        // to the stored set.
        for (std::size_t i = 0; i < boxRules.size(); ++i)
          SetEditorOptionChecked(EditorSettings().Options, boxRules[i], (*boxes)[i]->isChecked());
        W.QuoteWrapWidth = eLeft->value();
        W.WrapInWindowsEditor = cbWrapInWindowsEditor->isChecked();
        EditorSettings().SaveHtmlWithDefFont = cb_SaveHtmlDefFont->isChecked();
      });
}

// ---- HTML Viewer ----

void HtmlViewerPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsHTMLViewer"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbUseSmiley = Check(c, "cbUseSmiley", "Use smiley icons in HTML viewer");
  auto *cb_DownloadImgRule =
      Combo(c, "cb_DownloadImgRule", {"Never", "Always", "Configured (reject unknown)"}, "Download remote images:");
  auto *bDownloadManager = Add(c, "bDownloadManager", new QPushButton(QStringLiteral("&Configure...")));
  // The four radio buttons sit on one page, where Qt would make them exclude one another. Two
  // groups keep the choice of viewer apart from the choice of the image rules.
  auto *viewer = new QButtonGroup(page);
  auto *rb_PellamHtmlViewer = Radio(c, viewer, "rb_PellamHtmlViewer", "Use Pellam HTML viewer");
  auto *rb_IeHtmlViewer = Radio(c, viewer, "rb_IeHtmlViewer", "Use the system's web view");
  auto *rules = new QButtonGroup(page);
  auto *rb_PellamDownloadImgRules = Radio(c, rules, "rb_PellamDownloadImgRules", "According to Pellam rules");
  auto *rb_IeDownloadImgRules = Radio(c, rules, "rb_IeDownloadImgRules", "Leave under the web view's control");
  // The system's web view is an optional part of the build: without it its
  // choices keep their stored values and cannot be picked. Remote pictures
  // are never left to the web view, which loads nothing from the network.
  rb_IeHtmlViewer->setEnabled(Services(N).BrowserHtmlViewerBuilt());
  rb_IeDownloadImgRules->setEnabled(false);
  QObject::connect(bDownloadManager, &QPushButton::clicked, page, [=] { Services(N).OpenImageRules(); });
  // The viewer choice as it was loaded. Store compares against it to find out whether the user
  // really changed the viewer.
  auto usedPellam = std::make_shared<bool>(true);
  Install(
      D, "tsHTMLViewer", TPrefLoadTime::Activation,
      [=] {
        cbUseSmiley->setChecked(WorkplaceSettings().ShowSmiley);
        const int rule = Services(N).ImageRule();
        // A rule outside 0 to 2 is shown as "Configured": -1 and 5 both give index 2. OK then
        // hands that 2 to SetImageRule, so the odd value does not survive.
        cb_DownloadImgRule->setCurrentIndex(rule >= 0 && rule <= 2 ? rule : 2);
        const TViewerSettings &V = ViewSections().Viewer;
        *usedPellam = V.UsePellamHtmlViewer;
        (V.UsePellamHtmlViewer ? rb_PellamHtmlViewer : rb_IeHtmlViewer)->setChecked(true);
        (V.UsePellamDownloadImgRules ? rb_PellamDownloadImgRules : rb_IeDownloadImgRules)->setChecked(true);
      },
      [=] {
        WorkplaceSettings().ShowSmiley = cbUseSmiley->isChecked();
        // Besides the stored setting, the new state is passed on through the services, whether or
        // not it differs from the old one.
        Services(N).SetShowSmileysAll(cbUseSmiley->isChecked());
        Services(N).SetImageRule(cb_DownloadImgRule->currentIndex());
        TViewerSettings &V = ViewSections().Viewer;
        // The frames are told only of a real change, since this notice makes each of them show its
        // message again. The setting is written first, so that they find the new viewer when they
        // ask for it.
        if (rb_PellamHtmlViewer->isChecked() != *usedPellam) {
          V.UsePellamHtmlViewer = rb_PellamHtmlViewer->isChecked();
          Services(N).NotifyViewFrames(4);
        }
        V.UsePellamDownloadImgRules = rb_PellamDownloadImgRules->isChecked();
      });
}

// ---- Header Layout ----

void HeaderLayoutPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsHeaderLook"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbHdrViewer = Combo(c, "cbHdrViewer", {"Viewer", "Editor"}, "Pane:");
  auto *cbHdrColourItem = Combo(c, "cbHdrColourItem",
                                {"Field name text", "Field name background", "Field value text",
                                 "Field value background", "Selected field text", "Selected field background",
                                 "Hot link text", "Field separator", "Field name gradient", "Field value gradient"},
                                "Item:");
  auto *cbHdrColour = ColourBox(c, "cbHdrColour", "Colour:");
  c->addWidget(new QLabel(QStringLiteral("Header font:")));
  auto *eHdrFont = new QLineEdit;
  eHdrFont->setObjectName(QStringLiteral("eHdrFont"));
  eHdrFont->setReadOnly(true);
  c->addWidget(eHdrFont);
  auto *bHeaderFont = new QPushButton(QStringLiteral("Change..."));
  bHeaderFont->setObjectName(QStringLiteral("bHeaderFont"));
  c->addWidget(bHeaderFont);
  // The header font as edited: name and size; the dialog's style is not kept.
  struct THdrFont {
    std::u16string Name;
    int Size = 0, Charset = 1, Colour = 0;
  };
  // The working font, shared by the text line, the change button, load and store. Nothing reaches
  // the workplace settings before OK.
  auto font = std::make_shared<THdrFont>();
  auto showFont = [=] {
    eHdrFont->setText(QString::fromStdU16String(font->Name) + QStringLiteral(", ") + QString::number(font->Size));
  };
  QObject::connect(bHeaderFont, &QPushButton::clicked, page, [=] {
    QFont initial(QString::fromStdU16String(font->Name));
    // A size of 0 or less is no valid point size for Qt, so the dialog then opens with the default
    // size of the font.
    if (font->Size > 0) initial.setPointSize(font->Size);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, initial, page);
    if (!ok) return;
    font->Name = chosen.family().toStdU16String();
    // Qt reports -1 for a font that is sized in pixels; the size used so far is kept then, while
    // the new name is still taken.
    if (chosen.pointSize() > 0) font->Size = chosen.pointSize();
    showFont();
  });
  // The working colours of both panes, the viewer's and the editor's. The pane box decides which
  // of the two sets is read and changed.
  auto colours = std::make_shared<THeaderColorsEdit>();
  // The sample header pane: built once, coloured with the chosen pane's
  // colours (0 to 3: field name text and background, value text and background).
  auto *xtHeader = new QTreeWidget;
  xtHeader->setObjectName(QStringLiteral("xtHeader"));
  xtHeader->setHeaderHidden(true);
  xtHeader->setRootIsDecorated(false);
  xtHeader->setColumnCount(2);
  c->addWidget(xtHeader);
  // Made once and kept with the handlers, so that picking the sample texts draws on one sequence
  // of numbers.
  auto random = std::make_shared<std::mt19937>(std::random_device{}());
  // The chosen pane's colour of an item.
  auto colour = [=](int Item) {
    // The value 0x20000000 is replaced by the item's default before ColourOf sees it, which would
    // otherwise read it as black, since it looks at the low three bytes. The pane is read from the
    // box on every call, so switching panes needs no new delegate.
    const std::uint32_t v = colours->Colour(cbHdrViewer->currentIndex() == 1, Item);
    return ColourOf(v == 0x20000000u ? HeaderPaneDefaultColour(Item) : v);
  };
  xtHeader->setItemDelegate(new THeaderSampleDelegate(xtHeader, colour));
  auto paintSample = [=] {
    if (xtHeader->topLevelItemCount() == 0) {
      // The function passed in returns a number from 0 to Below - 1, so Below 3 gives 0, 1 or 2.
      // For 0 or less it returns 0 without asking the distribution, whose upper bound must not lie
      // under its lower one.
      for (const TPrefHeaderSampleLine &l : HeaderSampleLines(Db(N), [random](int Below) {
             return Below > 0 ? std::uniform_int_distribution<int>(0, Below - 1)(*random) : 0;
           })) {
        auto *item =
            new QTreeWidgetItem(xtHeader, {QString::fromStdU16String(l.Label), QString::fromStdU16String(l.Value)});
        item->setData(1, THeaderSampleDelegate::kAddressesRole, l.Addresses);
      }
      // The subject shows the selected field's colours.
      xtHeader->setCurrentItem(xtHeader->topLevelItem(5));
    }
    // The lines paint their own cells; the palette's Base colour covers the rest of the pane, such
    // as the space below the last line.
    QPalette p = xtHeader->palette();
    p.setColor(QPalette::Base, colour(1));
    xtHeader->setPalette(p);
    // The lines' own colours of a field at rest; the delegate adds the rest.
    for (int i = 0; i < xtHeader->topLevelItemCount(); ++i) {
      QTreeWidgetItem *item = xtHeader->topLevelItem(i);
      item->setForeground(0, colour(0));
      item->setBackground(0, colour(1));
      item->setForeground(1, colour(2));
      item->setBackground(1, colour(3));
    }
    xtHeader->resizeColumnToContents(0);
    // The gradient, selection, link and separator colours live outside the tree's items, so the
    // tree does not notice when they change and has to be repainted explicitly.
    xtHeader->viewport()->update();
  };
  auto show = [=] {
    const std::uint32_t v = colours->Colour(cbHdrViewer->currentIndex() == 1, cbHdrColourItem->currentIndex());
    ShowColour(cbHdrColour, v, v == HeaderPaneDefaultColour(cbHdrColourItem->currentIndex()));
    paintSample();
  };
  // Both boxes only choose what is looked at. show reads the colour from the working copy and puts
  // it into the colour box with signals blocked, so changing the pane or the item alters no
  // colour.
  QObject::connect(cbHdrViewer, &QComboBox::currentIndexChanged, page, show);
  QObject::connect(cbHdrColourItem, &QComboBox::currentIndexChanged, page, show);
  QObject::connect(cbHdrColour, &QComboBox::currentIndexChanged, page, [=](int i) {
    const int item = cbHdrColourItem->currentIndex();
    // Index 0 stores the item's real default colour; its item data is 0 and would store black.
    colours->SetColour(cbHdrViewer->currentIndex() == 1, item,
                       i == 0 ? HeaderPaneDefaultColour(item) : cbHdrColour->itemData(i).toUInt());
    paintSample();
  });
  // The working copy is taken when the dialog is activated, so that OK
  // writes the colours back even when the page was never shown.
  Install(
      D, "tsHeaderLook", TPrefLoadTime::Activation,
      [=] {
        // Has to come before show, which reads the working colours for both the colour box and the
        // sample.
        colours->Load();
        show();
        const TWorkplaceSettings &W = WorkplaceSettings();
        *font = {W.FontHeader, W.FontHeaderSize, W.FontHeaderCharset, W.FontHeaderColor};
        showFont();
      },
      [=] {
        colours->Store();
        TWorkplaceSettings &W = WorkplaceSettings();
        // Only the name and the size are written. The charset and colour were read into the
        // working font but stay untouched in the settings.
        W.FontHeader = font->Name;
        W.FontHeaderSize = font->Size;
      });
}

// ---- Profile Layout and Viewer/Editor Profiles ----

struct TProfilePages {
  // The working copy behind both pages: the profile list, the chosen profile and the view settings
  // being edited.
  TViewProfilesEdit Edit;
  // Set by the first of the two pages that loads. The second load then returns at once, which
  // keeps edits already made on the other page.
  bool Loaded = false;
  // True while showItem fills the controls; edit returns at once then, so the values being shown
  // are not recorded as changes.
  bool NoReload = false;
  // Set by the first store, so that the second page's store does not write the same copy again.
  bool Stored = false;
  // The index of the item being edited; it is also the index into Fonts and the row in the item
  // box.
  int Item = 0;
  // The system's font families, read on first use while the dialog is open.
  std::optional<std::vector<TPrefFontEntry>> Fonts;
};

// Builds both pages or neither, since their handlers reach across: adding or deleting a profile
// refills the box on one page and the list on the other. Changes follow one path: a control's
// handler calls edit, edit records the font in the working copy, and redraw renders the preview
// from it. showItem goes the other way, from the working copy into the controls.
void ProfilePages(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *layoutPage = D.Page(QStringLiteral("tsMsgEditorViewer"));
  QWidget *listPage = D.Page(QStringLiteral("tsProfiles"));
  if (!layoutPage || !listPage) return;
  QVBoxLayout *c = PageColumn(layoutPage);
  auto *cbViewProfile = Combo(c, "cbViewProfile", {}, "Profile:");
  auto *bViewProfiles = Add(c, "bViewProfiles", new QPushButton(QStringLiteral("New...")));
  auto *cbViewItem = Combo(c, "cbViewItem", {}, "Item:");
  // Added in the order of the rules, so that a row of the box is the item's index everywhere
  // below.
  for (int i = 0; i < kViewerItemCount; ++i) cbViewItem->addItem(Q(ViewerItemRule(i).Caption));
  auto *cbRTVColor = ColourBox(c, "cbRTVColor", "Colour:");
  auto *cbMVFont = Combo(c, "cbMVFont", {}, "Font:");
  auto *cbMVSize = Combo(c, "cbMVSize", {"8", "9", "10", "12", "14", "16", "18", "20"}, "Size:");
  cbMVSize->setEditable(true);
  cbMVSize->setValidator(new QIntValidator(0, 999, cbMVSize));
  auto *cbMVBold = Check(c, "cbMVBold", "Bold");
  auto *cbMVItalic = Check(c, "cbMVItalic", "Italic");
  auto *cbMVUnderline = Check(c, "cbMVUnderline", "Underline");
  IPrefPreview *pnViewer = CreatePrefPreview(nullptr);
  Add(c, "pnViewer", pnViewer->Widget());

  QVBoxLayout *l = PageColumn(listPage);
  auto *xtProfiles = Add(l, "xtProfiles", new QTreeWidget);
  xtProfiles->setHeaderLabels({Q(GetLngString(2911)), Q(GetLngString(2912))});
  xtProfiles->setColumnWidth(0, 150);
  xtProfiles->setRootIsDecorated(false);
  auto *bAddProfile = Add(l, "bAddProfile", new QPushButton(QStringLiteral("Add...")));
  auto *bCopyProfile = Add(l, "bCopyProfile", new QPushButton(QStringLiteral("Copy...")));
  auto *bEditProfile = Add(l, "bEditProfile", new QPushButton(QStringLiteral("Edit...")));
  auto *bDeleteProfile = Add(l, "bDeleteProfile", new QPushButton(QStringLiteral("Delete")));

  auto st = std::make_shared<TProfilePages>();
  // The lambdas capture by value, and capturing the reference D that way would copy the dialog
  // itself. The pointer lets them reach the one dialog and set its flag.
  TGlobalPrefDlg *dlg = &D;

  // Each run in the style of the item its class stands for.
  auto redraw = [=] {
    const TMsgViewerSettings &s = st->Edit.ViewSet();
    const TPreviewPage page{ColourOf(s.Fonts[1].Color), ColourOf(s.Fonts[0].Color), Q(s.Fonts[0].Name)};
    const auto look = [&s](const std::u16string &Class) {
      // Text without a class is drawn as item 0, whose font also serves as the base for the other
      // items.
      const int item = Class.empty() ? 0 : ViewerItemOfClass(Class);
      const TFontDesc &f = s.Fonts[item];
      const TViewerItemRule &rule = ViewerItemRule(item);
      TPreviewLook look;
      look.Colour = ColourOf(f.Color);
      // An item that may not have its own face takes that of item 0, and the size below follows
      // the same rule independently. With Face false and Size true, the text appears in item 0's
      // family at the item's own size.
      const TFontDesc &face = rule.Face ? f : s.Fonts[0];
      look.Family = Q(face.Name);
      const TFontDesc &size = rule.Size ? f : s.Fonts[0];
      look.PointSize = size.Size;
      if (rule.Style) {
        look.Bold = (f.Style & fsBold) != 0;
        look.Italic = (f.Style & fsItalic) != 0;
        look.Underline = (f.Style & fsUnderline) != 0;
      }
      return look;
    };
    pnViewer->ShowPreview(PreviewHtml(ViewerPreviewRuns(ViewerPreviewLines(LegacyAnsiCodePage())), look, page));
  };
  // A click in the preview chooses the item of the clicked element's style.
  pnViewer->OnClassClick = [=](const std::u16string &Class) {
    cbViewItem->setCurrentIndex(Class.empty() ? 0 : ViewerItemOfClass(Class));
  };
  auto showItem = [=] {
    // Needed because filling the boxes sends signals: adding the first family to the emptied font
    // box makes it current, and without the flag that family would be written into the item. It
    // must be reset on every way out, or later edits would be ignored.
    st->NoReload = true;
    const TViewerItemControls v = ViewerItemControlsOf(st->Edit.ViewSet(), st->Item);
    cbRTVColor->setEnabled(v.ColourEnabled);
    ShowColour(cbRTVColor, v.Colour, v.ShowsDefault);
    cbMVFont->setEnabled(v.FaceEnabled);
    cbMVFont->clear();
    if (v.FaceEnabled) {
      // The families are read only once an item with a free choice of face is shown, and then kept
      // for the later items.
      if (!st->Fonts) {
        // Qt names a family found at several foundries "Family [Foundry]".
        std::vector<TPrefFontFamily> families;
        for (const QString &f : QFontDatabase::families()) {
          // "Sample [X]" gives 6 and is cut to "Sample". A name without a foundry gives -1 and
          // stays whole, as does one that begins with the mark, which would otherwise become
          // empty.
          const qsizetype foundry = f.indexOf(QStringLiteral(" ["));
          families.push_back({f.toStdU16String(), (foundry > 0 ? f.left(foundry) : f).toStdU16String(),
                              QFontDatabase::isFixedPitch(f)});
        }
        st->Fonts = ProfileFontList(families);
      }
      for (const std::u16string &f : ProfileFontNames(*st->Fonts, ViewerItemRule(st->Item).FixedPitchOnly))
        cbMVFont->addItem(Q(f));
      // A font the system lacks is still shown as the item's.
      if (!v.Face.empty() && cbMVFont->findText(Q(v.Face)) < 0) cbMVFont->addItem(Q(v.Face));
      // The box cannot be edited, so this selects only a text that is in the list; that is why a
      // missing face has to be added first.
      cbMVFont->setCurrentText(Q(v.Face));
    } else {
      cbMVFont->setCurrentIndex(-1);
    }
    cbMVSize->setEnabled(v.SizeEnabled);
    // A negative size stands for none and leaves the box blank. The box is editable, so a size
    // that is not in its list, such as 11, is shown as well.
    cbMVSize->setCurrentText(v.Size >= 0 ? QString::number(v.Size) : QString());
    for (QCheckBox *b : {cbMVBold, cbMVItalic, cbMVUnderline}) b->setEnabled(v.StyleEnabled);
    cbMVBold->setChecked(v.Bold);
    cbMVItalic->setChecked(v.Italic);
    cbMVUnderline->setChecked(v.Underline);
    st->NoReload = false;
  };
  // The common way for a control's change to be recorded. Change gets a copy of the item's font
  // and alters one part, so the other parts keep their values; then the result is stored, the
  // dialog's flag set and the preview redrawn.
  auto edit = [=](auto Change) {
    if (st->NoReload || st->Item < 0 || st->Item >= kViewerItemCount) return;
    TFontDesc f = st->Edit.ViewSet().Fonts[st->Item];
    Change(f);
    st->Edit.EditItem(st->Item, f);
    dlg->ViewSetChange = true;
    redraw();
  };
  auto fillProfiles = [=] {
    // Clearing and refilling moves the current index, and each move would otherwise choose a
    // profile by an index that is only half built up.
    const QSignalBlocker block(cbViewProfile);
    cbViewProfile->clear();
    // The first row belongs to no profile, so row and profile index differ by one: profile 2 is
    // row 3, and a current index of -1 selects this row.
    cbViewProfile->addItem(Q(GetLngString(2909)));
    xtProfiles->clear();
    for (int i = 0; i < st->Edit.Count(); ++i) {
      TMsgViewerProfile *p = st->Edit.Profile(i);
      cbViewProfile->addItem(Q(p->NameW()));
      new QTreeWidgetItem(xtProfiles, {Q(p->NameW()), QString::fromStdString(p->Charsets())});
    }
    cbViewProfile->setCurrentIndex(st->Edit.Current() + 1);
  };
  auto enableButtons = [=] {
    const bool focused = xtProfiles->currentItem() != nullptr;
    bCopyProfile->setEnabled(focused);
    bEditProfile->setEnabled(focused);
    bDeleteProfile->setEnabled(focused);
  };
  auto load = [=] {
    if (st->Loaded) return;
    st->Loaded = true;
    if (TConfigDB *db = Db(N)) st->Edit.Load(*db);
    fillProfiles();
    st->Item = 0;
    // The box normally stands at 0 already and then sends no signal, so the item is shown by the
    // explicit call that follows.
    cbViewItem->setCurrentIndex(0);
    showItem();
    redraw();
    enableButtons();
  };

  QObject::connect(cbViewItem, &QComboBox::currentIndexChanged, layoutPage, [=](int i) {
    st->Item = i;
    showItem();
  });
  QObject::connect(cbRTVColor, &QComboBox::currentIndexChanged, layoutPage, [=](int i) {
    // As in the other colour box, index 0 means the item's default colour from its rule and not
    // the 0 in its item data.
    const std::uint32_t colour = i <= 0 ? ViewerItemRule(st->Item).DefaultColour : cbRTVColor->itemData(i).toUInt();
    edit([&](TFontDesc &f) { f.Color = colour; });
  });
  QObject::connect(cbMVFont, &QComboBox::currentTextChanged, layoutPage, [=](const QString &t) {
    // The box becomes empty when it is cleared or has no current entry; an item's face is never
    // replaced by an empty name.
    if (!t.isEmpty()) edit([&](TFontDesc &f) { f.Name = t.toStdU16String(); });
  });
  QObject::connect(cbMVSize, &QComboBox::currentTextChanged, layoutPage, [=](const QString &t) {
    bool ok = false;
    const int size = t.toInt(&ok);
    // The signal comes with every keystroke, so typing 12 applies 1 and then 12. Blank text is no
    // number and leaves the size alone, and an unchanged size does not mark the settings as
    // changed.
    if (ok && size >= 0 && size != st->Edit.ViewSet().Fonts[st->Item].Size) edit([&](TFontDesc &f) { f.Size = size; });
  });
  const std::pair<QCheckBox *, std::uint32_t> styles[] = {{cbMVBold, fsBold}, {cbMVItalic, fsItalic},
                                                          {cbMVUnderline, fsUnderline}};
  // The box and its bit are captured as copies under new names, since each handler needs its own
  // pair. A change sets or clears just that bit, so turning bold off leaves italic and underline
  // as they are.
  for (auto [box, bit] : styles)
    QObject::connect(box, &QCheckBox::toggled, layoutPage, [=, b = box, m = bit](bool on) {
      if (b->isEnabled()) edit([&](TFontDesc &f) { f.Style = on ? (f.Style | m) : (f.Style & ~m); });
    });
  QObject::connect(cbViewProfile, &QComboBox::currentIndexChanged, layoutPage, [=](int i) {
    // Row 0 passes -1, for no profile. The item's controls and the preview are renewed, because
    // both show the settings of the chosen profile.
    st->Edit.ChooseProfile(i - 1);
    showItem();
    redraw();
  });
  // The profile is edited before it joins the list, so Cancel simply drops it with its pointer.
  // fromShown is true only for the layout page's button; in that case the dialog's changed flag is
  // cleared once the profile is added.
  auto addProfile = [=](std::unique_ptr<TMsgViewerProfile> p, bool fromShown) {
    if (!Services(N).EditViewerProfile(*p)) return;
    const int index = st->Edit.Add(std::move(p), fromShown);
    if (fromShown) dlg->ViewSetChange = false;
    fillProfiles();
    // Rows are filled in profile order, so the index returned by Add is also the row, but only
    // after fillProfiles has rebuilt the list.
    xtProfiles->setCurrentItem(xtProfiles->topLevelItem(index));
  };
  QObject::connect(bAddProfile, &QPushButton::clicked, listPage,
                   [=] { addProfile(std::make_unique<TMsgViewerProfile>(), false); });
  QObject::connect(bViewProfiles, &QPushButton::clicked, layoutPage,
                   [=] { addProfile(std::make_unique<TMsgViewerProfile>(), true); });
  QObject::connect(bCopyProfile, &QPushButton::clicked, listPage, [=] {
    // Gives -1 when no row is current, which the next line catches.
    const int i = xtProfiles->indexOfTopLevelItem(xtProfiles->currentItem());
    if (i < 0) return;
    auto copy = std::make_unique<TMsgViewerProfile>();
    copy->Assign(st->Edit.Profile(i));
    // Held by value across the dialog and Add, then put on the new profile last, so that the copy
    // ends up with the source's view settings whatever Add gave it.
    const TMsgViewerSettings settings = st->Edit.Profile(i)->ViewSettings();
    if (!Services(N).EditViewerProfile(*copy)) return;
    const int index = st->Edit.Add(std::move(copy), false);
    st->Edit.Profile(index)->SetViewSettings(settings);
    fillProfiles();
  });
  QObject::connect(bEditProfile, &QPushButton::clicked, listPage, [=] {
    const int i = xtProfiles->indexOfTopLevelItem(xtProfiles->currentItem());
    // The dialog works on the listed profile itself. It is marked as changed only after OK, and
    // the list is refilled because its name or charsets may be different now.
    if (i < 0 || !Services(N).EditViewerProfile(*st->Edit.Profile(i))) return;
    st->Edit.MarkChanged(i);
    fillProfiles();
  });
  QObject::connect(bDeleteProfile, &QPushButton::clicked, listPage, [=] {
    const int i = xtProfiles->indexOfTopLevelItem(xtProfiles->currentItem());
    if (i < 0) return;
    if (!AskOkCancel(FormatW(GetLngString(2910), {st->Edit.Profile(i)->NameW()}))) return;
    // Has to be found out before Delete, after which the index no longer stands for the same
    // profile.
    const bool wasCurrent = i == st->Edit.Current();
    st->Edit.Delete(i);
    if (wasCurrent) dlg->ViewSetChange = false;
    fillProfiles();
    showItem();
    redraw();
    enableButtons();
  });
  QObject::connect(xtProfiles, &QTreeWidget::currentItemChanged, listPage, enableButtons);

  // The two pages share the working copy, which OK writes once.
  auto store = [=] {
    if (st->Stored) return;
    st->Stored = true;
    // Store tells whether anything was written as changed; the dynamic items are informed only
    // then, and only if the dialog was given that interface.
    const bool changed = st->Edit.Store(Db(N));
    if (changed && N.DynamicItems) N.DynamicItems->UpdateDynamicItemProvider(0xA881CDB4);
  };
  // Both pages get the same pair of steps, so it does not matter which page is shown first or
  // whether the other is ever opened.
  Install(D, "tsMsgEditorViewer", TPrefLoadTime::FirstShow, load, store);
  Install(D, "tsProfiles", TPrefLoadTime::FirstShow, load, store);
}

// ---- Source Viewer ----

void SourceViewerPage(TGlobalPrefDlg &D, const TPrefNeighbours &N) {
  QWidget *page = D.Page(QStringLiteral("tsSrcView"));
  if (!page) return;
  QVBoxLayout *c = PageColumn(page);
  auto *cbItem = Combo(c, "cbItem", {}, "Item:");
  for (int i = 0; i < kSourceItemCount; ++i) cbItem->addItem(Q(SourceItemCaption(i)));
  auto *bChangeSrc = Add(c, "bChangeSrc", new QPushButton(QStringLiteral("&Change...")));
  IPrefPreview *pnView = CreatePrefPreview(nullptr);
  Add(c, "pnView", pnView->Widget());
  // The working copy that the change button edits and the preview draws from; the stored settings
  // stay as they are until OK.
  auto set = std::make_shared<TSourceViewerSettings>();
  // The sample drawn with the working colours, each element in its own.
  auto redraw = [=] {
    const TPreviewPage page{ColourOf(static_cast<std::uint32_t>(set->Color[0])),
                            ColourOf(static_cast<std::uint32_t>(set->Color[3])), Q(set->FontName)};
    const auto look = [&](const std::u16string &Class) {
      TPreviewLook look;
      const int colour = SourceColourOfClass(Class);
      // A class without a colour of its own gives 0 or less and keeps the default of the look.
      if (colour > 0) look.Colour = ColourOf(static_cast<std::uint32_t>(set->Color[static_cast<std::size_t>(colour)]));
      look.Family = Q(set->FontName);
      look.PointSize = set->FontSize;
      return look;
    };
    pnView->ShowPreview(PreviewHtml(SourcePreviewRuns(), look, page));
  };
  // A click in the preview chooses the item of the clicked element.
  pnView->OnClassClick = [=](const std::u16string &Class) { cbItem->setCurrentIndex(SourceItemOfClass(Class)); };
  QObject::connect(bChangeSrc, &QPushButton::clicked, page, [=] {
    const int item = cbItem->currentIndex();
    const int colour = SourceItemColour(item);
    // A negative colour index marks the item that stands for the font; the other items give an
    // index into the colour table.
    if (colour < 0) {
      std::u16string name = set->FontName;
      int size = set->FontSize;
      // The dialog writes into local copies, so Cancel leaves the working font as it was. The
      // colour branch does the same with value.
      if (!Services(N).ChooseFont(name, size)) return;
      set->FontName = name;
      set->FontSize = size;
    } else {
      auto value = static_cast<std::uint32_t>(set->Color[static_cast<std::size_t>(colour)]);
      if (!Services(N).ChooseColour(value)) return;
      set->Color[static_cast<std::size_t>(colour)] = static_cast<std::int32_t>(value);
    }
    redraw();
  });
  Install(
      D, "tsSrcView", TPrefLoadTime::FirstShow,
      [=] {
        *set = ViewSections().SourceViewer;
        // The first item is chosen again and the preview drawn only after the working copy is
        // filled, because redraw reads nothing else.
        cbItem->setCurrentIndex(0);
        redraw();
      },
      [=] {
        TSourceViewerSettings &S = ViewSections().SourceViewer;
        S.FontName = set->FontName;
        S.FontSize = set->FontSize;
        S.Color = set->Color;
      });
}

}  // namespace

// Sets up the viewer and editor pages on Dialog. A page that the dialog does not have is skipped
// without an error, and the others are still built. The handlers keep their own copies of
// Neighbours, so the argument itself need not outlive the call, but the objects it points to must
// stay alive as long as the dialog uses them.
void InstallViewerPrefPages(TGlobalPrefDlg &Dialog, const TPrefNeighbours &Neighbours) {
  ViewerEditorPage(Dialog, Neighbours);
  EditorPage(Dialog);
  HtmlViewerPage(Dialog, Neighbours);
  HeaderLayoutPage(Dialog, Neighbours);
  ProfilePages(Dialog, Neighbours);
  SourceViewerPage(Dialog, Neighbours);
}
