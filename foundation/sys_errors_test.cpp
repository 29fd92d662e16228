/*
 * Checks how system error numbers turn into texts and into EOSErrorW, how timers are ended, and
 * how objects are handed between threads. The error tests compare whole messages, so a change of
 * wording or punctuation in them fails here. The timer and message tests call SetMainThread before
 * they allocate a message target, and free that target at the end. The object tests count
 * destructor runs and look at the shared pointer afterwards, so a double free or a lost object
 * would show.
 */
#include "foundation/sys_errors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/lists.h"
#include "foundation/posted_objects.h"
#include "platform/utf.h"

namespace {

TEST(SysErrors, TextsComeFromTheSystemWithoutTrailingStops) {
  EXPECT_EQ(GetWin32ErrorText(ENOENT), Utf8ToUtf16(std::strerror(ENOENT)));
  EXPECT_EQ(GetWin32ErrorText(ENOSPC), u"No space left on device");
  // Our own number ends with ". " in its table form; the stop goes.
  EXPECT_EQ(GetWin32ErrorText(ERROR_NO_ASSOCIATION),
            u"No application is associated with the specified file for this operation");
  EXPECT_EQ(GetWin32ErrorText(98765), u"Unable to get error message for Win32.Error=98765 (FormatError=22)");
}

// A socket keeps the name resolver's negative codes as its error: a host
// that does not resolve reads as the resolver says, not as a number.
TEST(SysErrors, TheResolversCodesReadAsTheResolverSaysThem) {
  // These codes are negative, so the cast wraps them: -9999 becomes 4294957297, the number the
  // last check of this test expects in the text.
  for (int code : {EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_SERVICE})
    EXPECT_EQ(GetWin32ErrorText(static_cast<std::uint32_t>(code)), Utf8ToUtf16(gai_strerror(code))) << code;
  EXPECT_EQ(GetWin32ErrorText(static_cast<std::uint32_t>(EAI_NONAME)), u"Name or service not known");
  // A negative number the resolver does not know stays a number.
  EXPECT_EQ(GetWin32ErrorText(static_cast<std::uint32_t>(-9999)),
            u"Unable to get error message for Win32.Error=4294957297 (FormatError=22)");
}

TEST(SysErrors, RaiseOSErrorWCarriesCodeAndLocation) {
  try {
    RaiseOSErrorW(EACCES, u"CreateFile");
    // Reached only if the call returned instead of throwing, so a missing exception cannot pass
    // unnoticed.
    FAIL();
  } catch (const EOSErrorW &e) {
    EXPECT_EQ(e.ErrorCode, static_cast<std::uint32_t>(EACCES));
    EXPECT_EQ(e.Message(), u"System Error. Code: 13. Message: Permission denied. Location: CreateFile");
    EXPECT_STREQ(e.ClassName(), "EOSErrorW");
  }
  try {
    RaiseOSErrorW(0, u"KillTimer");
    FAIL();
  } catch (const EOSErrorW &e) {
    EXPECT_EQ(e.ErrorCode, 0u);
    EXPECT_EQ(e.Message(), u"A call to the OS function failed. Location: KillTimer");
  }
}

TEST(SysErrors, KillTimerAndZero) {
  SetMainThread();
  HWND wnd = AllocateMessageTarget([](TWindowMessage &) -> LRESULT { return 0; });
  WPARAM id = 7;
  ASSERT_TRUE(SetTimer(wnd, id, 100000));
  KillTimerAndZero(wnd, id);
  EXPECT_EQ(id, 0u);
  KillTimerAndZero(wnd, id);  // 0: nothing to do
  // Timer 7 was ended through id above, so ending it by number must now throw. This also proves
  // that the timer itself went, not just the variable.
  EXPECT_THROW(KillTimerChecked(wnd, 7), EOSErrorW);
  DeallocateMessageTarget(wnd);
}

TEST(PostedObjects, AtomicFreeAndNilFreesOnce) {
  struct TCounted : TObject {
    explicit TCounted(std::atomic<int> &c) : Count(c) {}
    ~TCounted() override { ++Count; }
    // A reference to a counter outside the object, so the count can still be read after the object
    // is destroyed.
    std::atomic<int> &Count;
  };
  std::atomic<int> freed{0};
  std::atomic<TCounted *> shared{new TCounted(freed)};
  std::vector<std::thread> threads;
  // Eight threads compete for one pointer. Just one may get the object and delete it; the others
  // must find nil, which leaves the count at 1.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { AtomicFreeAndNil(shared); });
  for (auto &t : threads) t.join();
  EXPECT_EQ(freed.load(), 1);
  EXPECT_EQ(shared.load(), nullptr);
  AtomicFreeAndNil(shared);  // already nil
  EXPECT_EQ(freed.load(), 1);

  std::atomic<TSentDoubleInt *> p{new TSentDoubleInt(3, 4)};
  // The taken pointer belongs to the caller from here on, so a unique_ptr holds it while the
  // shared slot reads nil.
  std::unique_ptr<TSentDoubleInt> taken(TakePointer(p));
  EXPECT_EQ(taken->I2, 4);
  EXPECT_EQ(p.load(), nullptr);
}

TEST(PostedObjects, TravelInPostedMessages) {
  SetMainThread();
  std::u16string got;
  HWND wnd = AllocateMessageTarget([&](TWindowMessage &m) -> LRESULT {
    if (auto *s = dynamic_cast<TSentStringW *>(m.Object.get())) got = s->SW;
    return 0;
  });
  // The join ends the posting thread first, so the message is already posted when ProcessMessages
  // runs.
  std::thread([&] { PostMessage(wnd, WM_USER + 1, 0, 0, std::make_unique<TSentStringW>(u"line")); }).join();
  ProcessMessages();
  EXPECT_EQ(got, u"line");
  DeallocateMessageTarget(wnd);
}

TEST(PostedObjects, IgnoredExceptionIsNoException) {
  try {
    throw EIgnoredExcepion();
  } catch (const std::exception &) {
    FAIL() << "handlers of failures must not see it";
  } catch (const EIgnoredExcepion &e) {
    EXPECT_STREQ(e.ClassName(), "EIgnoredExcepion");
  }
}

}  // namespace
