// The chain that offers several addresses to the address editor one after
// another, and the small text viewer the book log opens in.

#include "addrbook/ui/multi_addr_add.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>

#include "addrbook/address_book.h"
#include "addrbook/ui/memo_display.h"

namespace {

// An address editor that stays open until the test answers it, as the real
// one does; it records what it was asked to show.
struct TFakeEditor {
  struct TOpened {
    std::u16string Address;
    TAddAddressCtrl *Ctrl;
    void *Book;
  };
  std::vector<TOpened> Opened;
  std::size_t Answered = 0;
  TMsgListAddressBookHooks Saved = MsgListAddressBookHooks();

  TFakeEditor() {
    MsgListAddressBookHooks().AddAddressInteractiveEx = [this](const std::u16string &A, TAddAddressCtrl *C, void *B,
                                                                const std::u16string &) {
      Opened.push_back({A, C, B});
    };
  }
  ~TFakeEditor() { MsgListAddressBookHooks() = Saved; }
  bool Pending() const { return Answered < Opened.size(); }
  // 'O' confirms the open editor, 'C' cancels it.
  void Answer(char A) {
    TAddAddressCtrl *C = Opened[Answered++].Ctrl;
    if (A == 'O')
      C->OnOK(nullptr);
    else
      C->OnCancel(nullptr);
  }
};

TEST(MultiAddrAddCtrl, OffersTheAddressesOneAfterAnotherUntilACancel) {
  struct TCase {
    const char *Name;
    std::vector<std::u16string> Addresses;
    std::string Answers;  // given to the editors in turn while one is open
    std::vector<std::u16string> Offered;
    bool Finished;
  };
  const std::vector<std::u16string> three{u"Ann <ann@example.test>", u"bob@example.test",
                                          u"\"Cleo, C\" <cleo@example.test>"};
  const TCase cases[] = {
      {"all confirmed", three, "OOO", three, true},
      {"second cancelled", three, "OC", {three[0], three[1]}, false},
      {"first cancelled", three, "C", {three[0]}, false},
      {"one address", {u"dan@example.test"}, "O", {u"dan@example.test"}, true},
      {"no addresses", {}, "", {}, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TFakeEditor editor;
    auto *book = reinterpret_cast<TAddressBook *>(&editor);  // only passed through
    TMultiAddrAddCtrl ctrl(c.Addresses, book, nullptr);
    ctrl.AddCurrent();
    std::size_t next = 0;
    while (editor.Pending()) {
      ASSERT_LT(next, c.Answers.size()) << "an editor was opened after the chain should have stopped";
      editor.Answer(c.Answers[next++]);
    }
    EXPECT_EQ(next, c.Answers.size());
    std::vector<std::u16string> offered;
    for (const auto &o : editor.Opened) {
      offered.push_back(o.Address);
      EXPECT_EQ(o.Ctrl, &ctrl);
      EXPECT_EQ(o.Book, book);
    }
    EXPECT_EQ(offered, c.Offered);
    EXPECT_EQ(ctrl.Finished(), c.Finished);
    EXPECT_FALSE(ctrl.AutoKill());
  }
}

TEST(MultiAddrAddCtrl, AnEditorThatAnswersAtOnceStillGetsEachAddressOnce) {
  // The stand-in editor answers from inside the hook: the position must
  // already point past the address it shows.
  TMsgListAddressBookHooks saved = MsgListAddressBookHooks();
  std::vector<std::u16string> offered;
  MsgListAddressBookHooks().AddAddressInteractiveEx = [&](const std::u16string &A, TAddAddressCtrl *C, void *,
                                                          const std::u16string &) {
    offered.push_back(A);
    C->OnOK(nullptr);
  };
  TMultiAddrAddCtrl ctrl({u"a@example.test", u"b@example.test"}, nullptr, nullptr);
  ctrl.AddCurrent();
  MsgListAddressBookHooks() = saved;
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"a@example.test", u"b@example.test"}));
  EXPECT_TRUE(ctrl.Finished());
}

TEST(MemoDisplay, ClosesOnEscapeAndFreesItself) {
  QPointer<TMemoDisplay> D = new TMemoDisplay;
  EXPECT_EQ(D->bClose->text(), QStringLiteral("&Close"));
  EXPECT_TRUE(D->eMemo->isReadOnly());
  D->show();
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
  QApplication::sendEvent(D.data(), &other);
  EXPECT_TRUE(D->isVisible());
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(D.data(), &esc);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(D.isNull());
}

TEST(MemoDisplay, ShowsABooksLogWithTheCaretAtItsEnd) {
  TAddressBook book;
  book.fName = u"Friends";
  EXPECT_EQ(CreateBookLogDisplay(book, nullptr), nullptr);
  book.AddLog(u"Sent 2 contacts \u00e9t\u00e9");
  book.AddLog(u"Received 1 contact");
  TMemoDisplay *D = CreateBookLogDisplay(book, nullptr);
  ASSERT_NE(D, nullptr);
  EXPECT_EQ(D->windowTitle(), QStringLiteral("Friends - Synchronisation Log"));
  const QString text = D->eMemo->toPlainText();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Sent 2 contacts \xc3\xa9t\xc3\xa9"))) << text.toStdString();
  EXPECT_LT(text.indexOf(QStringLiteral("Sent 2")), text.indexOf(QStringLiteral("Received 1")));
  EXPECT_EQ(D->eMemo->textCursor().position(), text.size());
  delete D;
}

}  // namespace
