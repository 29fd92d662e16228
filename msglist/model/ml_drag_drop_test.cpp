/*
 * Runs the drag source and the dropper against a fake folder store, a fixed selection and a clock
 * moved by hand, but with real files in the private temporary folder. Drag plays the target: it
 * asks the source for its file list, which makes the source compose the messages and hand a
 * clean-up task to the fixture's Runner. The tests then look at names, contents and access rights
 * on disk, and let the Runner delete the files by time or at exit.
 */
#include "msglist/model/ml_drag_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "foundation/neighbour_services.h"
#include "widgets/delayed_tasks.h"
#include "model/model_test_support.h"
#include "msglist/model/ml_test_support.h"
#include "platform/process.h"

namespace {

// A base whose messages are made from their index.
class TComposingBase : public TFakeFolderBase {
public:
  using TFakeFolderBase::TFakeFolderBase;
  // Serves both the fake base and the expectations: index 3 gives the subject "Note 3" and the
  // body "Body 3", so a file's text tells which message it came from.
  static std::string Text(std::int32_t Index) {
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: Note " + std::to_string(Index) +
           "\r\nMessage-ID: <n" + std::to_string(Index) + "@example.org>\r\n\r\nBody " + std::to_string(Index) +
           "\r\n";
  }
  bool ComposeMessageToStream(std::int32_t Index, TUser *, const std::vector<std::string> *, const std::string &,
                              TRFCMsgComposeOptions, std::uint32_t &Flags, TStream &AStream, bool, std::string *,
                              std::vector<std::string> *) override {
    Flags = 0;
    // A negative index stands for a message that can't be composed. By then the source has already
    // created the file, so it must remove it again.
    if (Index < 0) return false;
    const std::string t = Text(Index);
    return AStream.Write(t.data(), static_cast<std::int64_t>(t.size())) == static_cast<std::int64_t>(t.size());
  }
};

// A message list offering a fixed selection.
class TFakeSelection : public TObject, public IMsgListSelectionSource {
public:
  std::vector<TMailMessage *> GetSelectedMessages() override { return Msgs; }
  std::vector<TMailMessage *> Msgs;
};

// The data of a drag as another process would offer it.
class TForeignData : public IDragData {
public:
  bool HasFormat(const std::string &M) override { return M == kFormatProcessComponent; }
  bool GetData(const std::string &M, std::string &D) override {
    if (M != kFormatProcessComponent) return false;
    D = Text;
    return true;
  }
  std::string Text;
};

class MsgDragTest : public MsgListModelBase {
protected:
  void SetUp() override {
    MsgListModelBase::SetUp();
    // Folders get composing bases that count themselves in Store.Open, which lets a test see
    // whether a session was left open.
    Store.Create = [this](TMailFolder *F) { return std::make_unique<TComposingBase>(F, nullptr, &Store.Open); };
    fSavedHook = MainWindowHooks().AddSmallTaskToMainForm;
    // Catches the task on its way to the main form. The hook receives a bare pointer and the
    // Runner becomes its owner; true reports that it was taken.
    MainWindowHooks().AddSmallTaskToMainForm = [this](TSmallTask *T) {
      Runner.Add(std::unique_ptr<TSmallTask>(T));
      return true;
    };
    Source.SetDataComponent(&Selection);
  }
  void TearDown() override {
    // Deletes whatever drag folders a test left behind, before the saved hook is put back.
    Runner.RunAtExit();
    MainWindowHooks().AddSmallTaskToMainForm = fSavedHook;
    MsgListModelBase::TearDown();
  }
  static std::string Read(const std::u16string &Path) {
    std::ifstream f(Utf16ToUtf8(Path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
  }
  static std::string NameOf(const std::u16string &Path) {
    const std::string p = Utf16ToUtf8(Path);
    return p.substr(p.rfind('/') + 1);
  }
  static std::string DirOf(const std::u16string &Path) {
    const std::string p = Utf16ToUtf8(Path);
    return p.substr(0, p.rfind('/'));
  }
  static bool Exists(const std::string &Path) {
    struct stat st {};
    // lstat doesn't follow links, so even a dangling link would count as something left behind.
    return ::lstat(Path.c_str(), &st) == 0;
  }
  // Asks the source for its files, as a drop target does.
  std::vector<std::u16string> Drag() {
    // Forgets the files of the previous drag; without this the source would answer with the old
    // list.
    Source.ClearFiles();
    std::string uris;
    EXPECT_TRUE(Source.GetData(kFormatUriList, uris));
    EXPECT_EQ(UriListToFiles(uris), Source.files);
    return Source.files;
  }

  TFakeFolderStore Store;
  std::int64_t Clock = 1000;
  // Runner and Source read the same Clock, so the due time set by one is measured on the clock the
  // other checks.
  TDelayedTaskRunner Runner{[this] { return Clock; }};
  TFakeSelection Selection;
  TXTMsgListDropSource Source{[this] { return Clock; }};

private:
  std::function<bool(TSmallTask *)> fSavedHook;
};

TEST_F(MsgDragTest, NamesAreTheSubjectsCountedWhenTheyRepeatAndNeverLeaveTheDragFolder) {
  struct TCase {
    std::vector<std::u16string> Subjects;
    std::vector<std::string> Names;
  } cases[] = {
      {{u"S", u"s", u"S"}, {"S.eml", "s(1).eml", "S(2).eml"}},
      {{u"Re: Plan", u"Plan"}, {"Plan.eml", "Plan(1).eml"}},
      {{u""}, {".eml"}},
      {{u"../../x", u"a/b\\c"}, {"x.eml", "c.eml"}},
      {{u".."}, {"._.eml"}},
  };
  // Each case starts with an empty list of used names, so the counting begins anew. In the second
  // case "Re: Plan" loses its prefix and takes "Plan.eml", which leaves "Plan(1).eml" for "Plan";
  // path parts before the last separator never reach a name.
  for (const TCase &c : cases) {
    std::vector<std::u16string> used;
    std::vector<std::string> got;
    for (const std::u16string &s : c.Subjects) got.push_back(Utf16ToUtf8(MsgDragFileName(Msg(1, s, 46000), used)));
    EXPECT_EQ(got, c.Names) << Utf16ToUtf8(c.Subjects[0]);
  }
}

TEST_F(MsgDragTest, EachFileHoldsTheComposedMessageAndTheFolderGoesAfterFiveMinutes) {
  // The first two subjects differ only by a reply prefix and so compete for one name; the third
  // tries to climb out of the folder.
  Selection.Msgs = {Msg(3, u"Re: S", 46000), Msg(4, u"S", 46000), Msg(5, u"../../x", 46000)};
  EXPECT_EQ(Source.Dragtypes, DragTypeBit(dtCopy) | DragTypeBit(dtMove) | DragTypeBit(dtLink));
  const std::vector<std::u16string> files = Drag();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(NameOf(files[0]), "S.eml");
  EXPECT_EQ(NameOf(files[1]), "S(1).eml");
  EXPECT_EQ(NameOf(files[2]), "x.eml");
  const std::string dir = DirOf(files[0]);
  EXPECT_EQ(DirOf(files[2]), dir);
  // rfind with position 0 can match only at the start, so this tests that the path begins with the
  // private folder.
  EXPECT_EQ(dir.rfind(GetPrivateTempDir(), 0), 0u) << dir;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The selection starts at message index 3, so file i holds message i + 3.
    EXPECT_EQ(Read(files[i]), TComposingBase::Text(static_cast<std::int32_t>(i) + 3));
    ASSERT_EQ(::stat(Utf16ToUtf8(files[i]).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(Store.Open, 0) << "the base is closed after the drag";
  // Where python3 is installed, a mail parser independent of this program reads the first file
  // too; elsewhere the step is skipped.
  if (std::system("command -v python3 >/dev/null 2>&1") == 0) {
    const std::string cmd =
        "python3 -c \"import email,sys; m=email.message_from_binary_file(open(sys.argv[1],'rb')); "
        "sys.exit(0 if m['Subject']=='Note 3' and m.get_payload().strip()=='Body 3' else 1)\" '" +
        Utf16ToUtf8(files[0]) + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  // The files are asked for again without a new drag: the same list.
  std::string uris;
  ASSERT_TRUE(Source.GetData(kFormatUriList, uris));
  EXPECT_EQ(UriListToFiles(uris), files);

  ASSERT_EQ(Runner.Count(), 1u);
  // Three files share one task, due at 1000 + 300000 = 301000. At 300999 nothing may run; at
  // 301000 exactly it must.
  Clock += TXTMsgListDropSource::kKeepFilesMs - 1;
  EXPECT_EQ(Runner.RunDue(), 0);
  EXPECT_TRUE(Exists(dir));
  Clock += 1;
  EXPECT_EQ(Runner.RunDue(), 1);
  EXPECT_FALSE(Exists(dir));
}

TEST_F(MsgDragTest, AFailedMessageLeavesNoFileAndTheFolderAlsoGoesAtExit) {
  Selection.Msgs = {Msg(-1, u"broken", 46000), Msg(7, u"fine", 46000)};
  const std::vector<std::u16string> files = Drag();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(NameOf(files[0]), "fine.eml");
  const std::string dir = DirOf(files[0]);
  EXPECT_FALSE(Exists(dir + "/broken.eml"));
  // The clock hasn't moved, so the task isn't due yet; running at exit must delete the files all
  // the same.
  Runner.RunAtExit();
  EXPECT_FALSE(Exists(dir));

  // Nothing could be written: no file and no task (the empty folder went at once).
  Selection.Msgs = {Msg(-2, u"broken", 46000)};
  // Asks the source directly, because Drag expects the request to succeed.
  Source.ClearFiles();
  std::string uris;
  EXPECT_FALSE(Source.GetData(kFormatUriList, uris));
  EXPECT_EQ(Runner.Count(), 0u);
}

TEST_F(MsgDragTest, TheDropperTakesTheSelectionOfAListOfThisProcessOnly) {
  Selection.Msgs = {Msg(1, u"a", 46000), Msg(2, u"b", 46000)};
  TDropFileTarget target;
  auto owned = std::make_unique<TXTMsgListDropper>(&target);
  // The target takes ownership of the dropper below; this pointer keeps it within the test's
  // reach.
  TXTMsgListDropper *dropper = owned.get();
  int calls = 0;
  dropper->OnData = [&](TObject *Sender) {
    EXPECT_EQ(Sender, dropper);
    ++calls;
  };
  target.AddProcessor(std::move(owned), 0);
  EXPECT_FALSE(dropper->CanPaste());
  EXPECT_FALSE(dropper->HasValidFormats()) << "no drag";

  std::uint32_t effect = DROPEFFECT_COPY;
  target.DragEnter(&Source, 0, {}, effect);
  EXPECT_TRUE(dropper->HasValidFormats());
  EXPECT_TRUE(dropper->Dropped());
  EXPECT_EQ(dropper->Messages(), Selection.Msgs);
  EXPECT_EQ(calls, 1);
  target.DragLeave();

  // Another process's data with this process's token: refused.
  std::string own;
  ASSERT_TRUE(Source.GetData(kFormatProcessComponent, own));
  TForeignData foreign;
  // Keeps the token from its first space on and changes only the process number before it: "500 x"
  // would become "501 x". A refusal can then only come from the process check.
  foreign.Text = std::to_string(CurrentProcessID() + 1) + own.substr(own.find(' '));
  effect = DROPEFFECT_COPY;
  target.DragEnter(&foreign, 0, {}, effect);
  EXPECT_FALSE(dropper->HasValidFormats());
  EXPECT_FALSE(dropper->Dropped());
  // The two messages of the accepted drop are gone, though OnData wasn't called again.
  EXPECT_TRUE(dropper->Messages().empty());
  EXPECT_EQ(calls, 1);
  target.DragLeave();

  // A source of this process whose component is no message list.
  TDropFileSource files;
  // The component belongs to this process and can be found, but it doesn't implement
  // IMsgListSelectionSource, so the dropper's cast gives null.
  TObject other;
  files.SetDataComponent(&other);
  effect = DROPEFFECT_COPY;
  target.DragEnter(&files, 0, {}, effect);
  EXPECT_FALSE(dropper->HasValidFormats());
  target.DragLeave();
}

}  // namespace
