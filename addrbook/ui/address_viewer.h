#pragma once
// The "Address Viewer" tool window (TAddressViewer): the people of the
// message the list shows, offered in a combo box, and the card of the chosen
// one from the address books (or from its own name and address when no book
// has it), drawn by the HTML viewer with the contact's photo. Typing in the
// box looks the text up half a second after the last key. Its commands (the
// collection "AddressViewer") close it, print the card, keep it on top,
// change its font and edit or add the contact.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgets/ui/basic_form.h"

class QComboBox;
class QMainWindow;
class QPrinter;
class QPushButton;
class QTimer;
class TAddrWindowData;
class TAddressItem;
class TMailMessage;
class TProperty;
class TPropertyCollection;
class TUser;
class TWindowPropertyClient;
namespace render {
class TCssViewerView;
}

class TAddressViewer : public TBasicForm {
  Q_OBJECT
public:
  static constexpr int kLookupDelayMs = 500;

  explicit TAddressViewer(TAddrWindowData &Data, QWidget *Owner = nullptr);
  ~TAddressViewer() override;

  // The addresses of a message (a list as in its headers); the first is shown.
  void SetData(TUser *AUser, const std::u16string &Addresses);
  // Shows the card of the address; with Edit opens the contact editor on it
  // (a new contact of the account's book when no book has it).
  void FindAddress(const std::u16string &Address, bool Edit);
  // Typing: the look-up waits until kLookupDelayMs after the last change.
  void cbAddrChange();
  // The look-up timer fired: looks up once the delay since the last change has passed.
  void LookupTimer();

  // The clock of the look-up delay in milliseconds (a steady clock by default).
  std::function<std::uint64_t()> Clock;
  // Asks for a font (the font dialog by default); false when cancelled.
  std::function<bool(QFont &F)> ChooseFont;
  // Prints the card last shown, with its photo, on the default printer
  // (no print dialog); raises render::EPrinter when there is none.
  void Print();
  // Called with the printer before each printout (tests print to a file).
  std::function<void(QPrinter &P)> PreparePrinter;

  // What the window showed last: its HTML and whether a photo came with it.
  const std::string &CurrentHtml() const { return CurHM; }
  bool ShowsPhoto() const { return fHasPhoto; }
  int Lookups() const { return fLookups; }

  QComboBox *cbAddr = nullptr;
  QPushButton *bSearch = nullptr;
  render::TCssViewerView *HTML = nullptr;
  TPropertyCollection *PropCol() const { return fPropCol.get(); }

protected:
  void closeEvent(QCloseEvent *E) override;

private:
  void PropertyValueChanged(TProperty &P);
  void Render(TAddressItem &E, std::optional<std::string> Photo);
  void SwitchAlwaysOnTop(bool On);
  void ApplyFont();
  void LoadRegistry();
  void SaveRegistry();

  TAddrWindowData &fData;
  TUser *User = nullptr;
  QMainWindow *fDocks = nullptr;
  QTimer *fTimer = nullptr;
  std::uint64_t fDueAt = 0;
  bool fPending = false;
  int fLookups = 0;
  std::string CurHM;
  std::optional<std::string> fPhoto;  // the photo waiting for the viewer's request
  std::optional<std::string> fCardPhoto;  // the photo of the card last shown, for printing
  bool fHasPhoto = false;
  QFont fFont;
  bool fOnTop = false;
  int fSwitches = 0;
  std::shared_ptr<TPropertyCollection> fPropCol;
  std::shared_ptr<TWindowPropertyClient> fClient;
};

// The program's viewer, made on first show; none while it is closed.
TAddressViewer *AddressViewer();
// Shows or closes the viewer (the message list's "Address Viewer" toggle).
void ShowAddressViewer(bool Show);
// While the viewer shows, it takes the people of each message the list shows.
void AddressViewerFollows(TMailMessage *M);
