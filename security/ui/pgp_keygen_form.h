#pragma once
// "OpenPGP Key Generation Wizard": name and address, key size, expiry, pass
// phrase, random data from the user's typing and mouse moves, then the
// generation, self-certification and protection of the new key pair.

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "widgets/ui/basic_form.h"
#include "security/openpgp/engine/pgp_key_commands.h"

class TPgpKeyGenForm : public TBasicForm {
  Q_OBJECT
public:
  explicit TPgpKeyGenForm(QWidget *Owner = nullptr);
  ~TPgpKeyGenForm() override;

  // One unit of random data: the low 16 bits of the tick count and the key
  // code's two bytes, or the low bytes of the mouse's X and Y; 100 fill the page.
  void AddRandomUnit(std::uint16_t Tick, std::uint8_t B, std::uint8_t C);
  void Next();
  void Back();
  // Runs the generation (page 6); the wizard posts it to itself so that the page is painted first.
  void Generate();
  int Page() const { return Book->currentIndex(); }

  QStackedWidget *Book;
  QLineEdit *eName, *eMail, *eCustom, *ePass, *eConf;
  std::array<QRadioButton *, 5> rbSize{};  // 768, 1024, 1536, 2048, custom
  QRadioButton *rbExpires, *rbNever;
  QDateEdit *DTPick;
  QProgressBar *pbRandom;
  QLabel *lPressNext, *lProgress, *lDone;
  QPushButton *bLoadRandom, *bBack, *bNext, *bCancel;

  int KeySize = -1;
  std::int64_t Exp = 0;  // Unix seconds, 0 never
  int RandUnits = 0;
  std::array<std::uint8_t, 400> RandData{};
  // The result after Finish.
  TPgpNewKey Result;
  bool HaveResult = false;

  void reject() override;
  // The current account's From name and address that the first page offers.
  static std::function<void(std::u16string &Name, std::u16string &Address)> &AccountIdentity();

protected:
  bool eventFilter(QObject *Watched, QEvent *E) override;

private:
  void ShowPage(int Page);
  void UpdateButtons();
  bool FGenerating = false;
  const QEvent *FLastEvent = nullptr;
  int FLastType = 0;
  QPoint FLastMousePos{-1, -1};
  quint64 FLastMouseTime = ~quint64(0);
};

// Runs the wizard; on Finish the new key is added to the key list (true).
bool PgpStartKeyGeneration(QWidget *Owner);
