/*
 * Runs the smiley list, the replacement, the rewrite rules and the image loader against a
 * temporary program folder filled with small files. The fixture points the program folder and the
 * error log at that folder; a test then calls List(), which writes std.msl and reads it into the
 * program's one list. Replaced() pushes HTML through that same list, so it has to follow List().
 * Path() and Img() build the stored path and the exact markup that a replacement is expected to
 * give.
 */
#include "viewer/parts/smileys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/files_paths.h"
#include "foundation/report_except.h"
#include "platform/utf.h"
#include "tests/support/temp_dir.h"

namespace {

// A program folder of its own with an image folder holding a few pictures
// and one smiley list.
class Smileys : public ::testing::Test {
protected:
  void SetUp() override {
    SetSmileyProgramDirForTest(Utf8ToUtf16(fDir.Path()));
    SetExLogFolderForTest(Utf8ToUtf16(fDir.Path()));
    std::filesystem::create_directories(fDir / "images/set");
    // CON.gif and photo.png really exist, so a refusal of the first is owed to its name and not to
    // absence. All six files hold the same six bytes, which the loader test compares.
    for (const char *Pic : {"smile.gif", "wink.gif", "tongue.gif", "photo.png", "set/cool.gif", "CON.gif"})
      Write("images/" + std::string(Pic), "GIF89a");
    // Lies in the program folder but outside "images/", the target for the list entry and the link
    // that try to climb out.
    Write("secret.gif", "outside");
    SmileyListSetting().clear();
  }
  void TearDown() override {
    SmileyListSetting().clear();
    SmileyList().Init();  // the global list without this test's folder
    SetSmileyProgramDirForTest(u"");
    SetExLogFolderForTest(u"");
  }
  // Binary mode keeps the mixed "\r\n" and "\n" of the list texts as written. The folder must
  // exist already, since the stream creates only the file.
  void Write(const std::string &Rel, const std::string &Text) {
    std::ofstream(fDir / Rel, std::ios::binary) << Text;
  }
  std::string Read(const std::string &Rel) const {
    std::ifstream in(fDir / Rel, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The standard list, read from the image folder.
  TTextToImageDescrList &List() {
    // Each line probes one reading rule: several texts in quotes, a quoted path with ".\", a bare
    // "\n", a text differing only in case, bad pictures and a line without "=". The smileys after
    // the Type line are picture smileys, those before it inline ones.
    Write("images/std.msl",
          "Smiley=smile.gif, Smile, \":-) :)\", smiling\r\n"
          "Smiley=\".\\wink.gif\", Wink, ;-)\n"
          "Smiley=tongue.gif, Tongue, :-P, first\r\n"
          "Smiley=wink.gif, Other, :-p\r\n"
          "Smiley=set\\cool.gif, Cool, 8-)\r\n"
          "Smiley=..\\secret.gif, Up, :up:\r\n"
          "Smiley=CON.gif, Device, :con:\r\n"
          "Smiley=missing.gif, Gone, :gone:\r\n"
          "Smiley=smile.gif, Big Smile, :big:\r\n"
          "no equals sign here\r\n"
          "Type=\"rogues\"\r\n"
          "Smiley=photo.png, Me, :me:\r\n"
          "Smiley=wink.gif, Other, :you:\r\n");
    SmileyList().Init();
    return SmileyList();
  }
  // A null result means that nothing was replaced, so the input is returned and a test can compare
  // plain strings. Rogue is overwritten on each call, with an empty string when no picture smiley
  // was found.
  std::string Replaced(const std::string &Html, std::u16string *Rogue = nullptr) {
    TMemoryStream In(Html);
    std::u16string R;
    std::unique_ptr<TMemoryStream> Out = SmileyList().TextToImagesEx(In, R);
    if (Rogue) *Rogue = R;
    return Out ? Out->DataString() : Html;
  }
  // Alt is the text as it stands in the HTML, so "<3" has to be passed as "&lt;3".
  std::string Img(const std::string &Pic, const std::string &Alt) const {
    return "<a href=\"#internal_img#\"><img src=\"pellamfile:///" + Utf16ToUtf8(Path(Pic)) + "\" alt=\"" + Alt +
           "\" brackets=\"no\" valign=\"center\"></a>";
  }
  // The list stores paths with macros, so a plain path of the folder would not compare equal.
  std::u16string Path(const std::string &Pic) const {
    return CollapsePathMacros(Utf8ToUtf16(fDir.Path() + "/images/" + Pic));
  }
  TTempDir fDir{"smileys"};
};

TEST_F(Smileys, ListFilesGiveTheirSmileysAndRefuseUnsafePictures) {
  TTextToImageDescrList &L = List();
  ASSERT_TRUE(L.Initialized());
  ASSERT_NE(L.GetByText(u":-)"), nullptr);
  EXPECT_EQ(L.GetByText(u":-)")->fImagePath, Path("smile.gif"));
  EXPECT_EQ(L.GetByText(u":)")->fImagePath, Path("smile.gif"));
  EXPECT_EQ(L.GetByText(u";-)")->fImagePath, Path("wink.gif"));  // ".\" dropped, quotes removed
  EXPECT_EQ(L.GetByText(u"8-)")->fImagePath, Path("set/cool.gif"));
  // Case is ignored: the first text read keeps its picture.
  EXPECT_EQ(L.GetByText(u":-p")->fImagePath, Path("tongue.gif"));
  // Climbing out, a device name and a missing picture add nothing.
  EXPECT_EQ(L.GetByText(u":up:"), nullptr);
  EXPECT_EQ(L.GetByText(u":con:"), nullptr);
  EXPECT_EQ(L.GetByText(u":gone:"), nullptr);
  // A name of two words ends at the blank: its second word became the text.
  EXPECT_EQ(L.GetByText(u":big:"), nullptr);
  ASSERT_NE(L.GetByText(u"Smile"), nullptr);
  // Picture smileys of a "rogues" list.
  EXPECT_EQ(L.GetRogue(u":me:"), Path("photo.png"));
  EXPECT_EQ(L.GetRogue(u":-)"), u"");
  // The list files found go back into the setting.
  EXPECT_NE(SmileyListSetting().find(u"std.msl"), std::u16string::npos);
  // Only std.msl was found, so no separator is needed.
  EXPECT_EQ(SmileyListSetting().find(u'*'), std::u16string::npos);
}

TEST_F(Smileys, TheSettingNamesFurtherListsAndLinksCannotLeaveTheFolder) {
  Write("extra.msl", "Smiley=smile.gif, Heart, <3\r\nSmiley=link.gif, Link, :link:\r\n");
  // The link itself lies inside "images/" while its target does not, so checking the name alone
  // would let it through.
  std::filesystem::create_symlink(fDir / "secret.gif", fDir / "images/link.gif");
  // none.msl does not exist. It still keeps its place in the setting, after extra.msl and before
  // the std.msl found in the folder, as the full comparison below shows.
  SmileyListSetting() = Utf8ToUtf16(fDir / "extra.msl") + u"*" + Utf8ToUtf16(fDir / "none.msl");
  TTextToImageDescrList &L = List();
  EXPECT_EQ(L.GetByText(u"&lt;3")->fImagePath, Path("smile.gif"));
  EXPECT_EQ(L.GetByText(u":link:"), nullptr);
  EXPECT_NE(L.GetByText(u":-)"), nullptr);
  EXPECT_EQ(SmileyListSetting(), CollapsePathMacros(Utf8ToUtf16(fDir / "extra.msl")) + u"*" +
                                     CollapsePathMacros(Utf8ToUtf16(fDir / "none.msl")) + u"*" +
                                     CollapsePathMacros(Utf8ToUtf16(fDir / "images/std.msl")));
  EXPECT_EQ(Replaced("<body>I &lt;3 you"), "<body>I " + Img("smile.gif", "&lt;3") + " you");
}

// A smiley counts only between delimiters, and tag brackets are delimiters as well as blanks. In
// "a :-) ;-) b" one blank closes the first smiley and opens the second, so a match must not use it
// up. ":-p" finds the picture of ":-P", yet its alt text keeps the case typed.
TEST_F(Smileys, SmileysBetweenDelimitersBecomePictures) {
  List();
  struct Case {
    std::string In, Out;
  } Cases[] = {
      {"<body>Hi :-) there</body>", "<body>Hi " + Img("smile.gif", ":-)") + " there</body>"},
      {"<body>Hi :-)there</body>", "<body>Hi :-)there</body>"},
      {"<body>a :-) ;-) b</body>", "<body>a " + Img("smile.gif", ":-)") + " " + Img("wink.gif", ";-)") + " b</body>"},
      {"<body>end :-) ", "<body>end " + Img("smile.gif", ":-)") + " "},
      {"<body><p>:-P</p>", "<body><p>" + Img("tongue.gif", ":-P") + "</p>"},
      {"<body>x :-p y", "<body>x " + Img("tongue.gif", ":-p") + " y"},
      {"<body>an :unknown: name", "<body>an :unknown: name"},
      // Without "<BODY" the whole text is scanned; with it the head is not.
      {"text :) here", "text " + Img("smile.gif", ":)") + " here"},
      {"<title> :) </title><BODY> :) ", "<title> :) </title><BODY> " + Img("smile.gif", ":)") + " "},
  };
  for (const Case &C : Cases) EXPECT_EQ(Replaced(C.In), C.Out) << C.In;
  EXPECT_TRUE(IsInternalImagePath(Path("smile.gif")));
  // This path was never written into a replacement, so it is not in the served set.
  EXPECT_FALSE(IsInternalImagePath(Path("secret.gif")));
}

TEST_F(Smileys, APictureSmileyIsReportedAndLaterSmileysStillReplaced) {
  List();
  std::u16string Rogue;
  EXPECT_EQ(Replaced("<body> :me: and :-) ", &Rogue), "<body> :me: and " + Img("smile.gif", ":-)") + " ");
  EXPECT_EQ(Rogue, Path("photo.png"));
  // Nothing is replaced here, so the text comes back unchanged, but the picture path is still
  // reported.
  EXPECT_EQ(Replaced("<body> :you: :me: ", &Rogue), "<body> :you: :me: ");  // the first one counts
  EXPECT_EQ(Rogue, Path("wink.gif"));
  TMemoryStream Plain("<body>nothing here</body>");
  EXPECT_EQ(SmileyList().TextToImagesEx(Plain, Rogue), nullptr);
}

TEST_F(Smileys, RulesRewriteTheHtmlAndABrokenRuleIsSkipped) {
  TRegExpReplace R;
  // The first rule turns "joe@home" into "home at joe". The last matches "bob" regardless of case:
  // group 1 is "o" and the absent group 9 gives nothing, hence "[o]".
  R.InitFromLines({"(\\w+)@(\\w+)=\\2 at \\1", "([=broken", "no equals sign", "B(O)B=[\\1\\9]"});
  EXPECT_EQ(R.Process("mail joe@home and bob"), "mail home at joe and [o]");
  const std::string Log = Read("ex_log.txt");
  std::u16string LogText;
  // The log is UTF-16 with the low byte first, so each pair of bytes is joined into one unit; the
  // bound leaves out an odd last byte.
  for (std::size_t i = 0; i + 1 < Log.size(); i += 2)
    LogText += static_cast<char16_t>(static_cast<unsigned char>(Log[i]) | (static_cast<unsigned char>(Log[i + 1]) << 8));
  EXPECT_NE(LogText.find(u"Regexp \"([\" is wrong"), std::u16string::npos) << Utf16ToUtf8(LogText);
  // One line break means one entry: the rule that does not compile is logged, while the line
  // without "=" is passed over silently.
  EXPECT_EQ(std::count(LogText.begin(), LogText.end(), u'\n'), 1);
}

TEST_F(Smileys, ThePreprocessorReplacesSmileysThenAppliesTheRules) {
  List();
  std::unique_ptr<TStream> S = std::make_unique<TMemoryStream>("<body>Hi :-) Bob</body>");
  GlobalSmilePreproc().ApplyTo(S, nullptr);
  EXPECT_EQ(static_cast<TMemoryStream &>(*S).DataString(), "<body>Hi " + Img("smile.gif", ":-)") + " Bob</body>");
  // The stream may have been exchanged for a new one, and the next reader expects to start at its
  // beginning.
  EXPECT_EQ(S->GetPosition(), 0);

  // The file appears only after the first ApplyTo, so the next call must look for it again. The
  // second text holds no smiley, which shows that the rules run even when no picture was put in.
  Write("txt2html.regexps", "Bob=Robert\r\n");
  S = std::make_unique<TMemoryStream>("<body>Hello Bob</body>");
  GlobalSmilePreproc().ApplyTo(S, nullptr);
  EXPECT_EQ(static_cast<TMemoryStream &>(*S).DataString(), "<body>Hello Robert</body>");
}

TEST_F(Smileys, ImagesAreLoadedOnlyFromTheProgramsFolders) {
  TImageLoaderManager M;
  std::unique_ptr<TMemoryStream> S;
  ASSERT_TRUE(M.LoadSrcTo(u"smile.gif", S));  // from the image folder
  EXPECT_EQ(S->DataString(), "GIF89a");
  // A name relative to the program folder, with a backslash as separator.
  EXPECT_TRUE(M.LoadSrcTo(u"images\\wink.gif", S));
  EXPECT_TRUE(M.LoadSrcTo(Utf8ToUtf16(fDir.Path() + "/images/set/cool.gif"), S));
  Write("library.dll", "MZ");
  EXPECT_FALSE(M.LoadSrcTo(u"library.dll", S));
  // S still held the last picture loaded; a refusal has to empty it too.
  EXPECT_EQ(S, nullptr);
  EXPECT_FALSE(M.LoadSrcTo(u"nothing.gif", S));
  TTempDir Elsewhere("smileys-out");
  std::ofstream(Elsewhere / "out.gif", std::ios::binary) << "GIF89a";
  EXPECT_FALSE(M.LoadSrcTo(Utf8ToUtf16(Elsewhere.Path() + "/out.gif"), S));
  // The second try names the folder through "..", so the relative form must be resolved before it
  // is judged.
  EXPECT_FALSE(M.LoadSrcTo(u"../" + Utf8ToUtf16(std::filesystem::path(Elsewhere.Path()).filename().string()) +
                               u"/out.gif",
                           S));
}

}  // namespace
