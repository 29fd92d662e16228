#include "render/remote/file_storage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "render/remote/remote_test_support.h"

namespace {

namespace fs = std::filesystem;

class ImageCacheTest : public RemoteTest {
protected:
  std::u16string CacheDir() const { return Dir + u"imgfiles/"; }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(Utf16ToUtf8(CacheDir()))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Saves Data for Url in a fresh index over the folder.
  void Save(const std::u16string &Url, const std::string &Data, TStorageType Type = stDonloadImg) {
    TFileStorage s(CacheDir(), Clock());
    s.LoadBD();
    TMemoryStream ms(Data);
    ASSERT_TRUE(s.CreateFIDByUrl(Url, Type, false)->DoSaveStream(ms));
  }
};

TEST_F(ImageCacheTest, NamesComeFromAHashOfTheAddressAndTheExtensionOfItsPath) {
  const std::u16string a = CacheFileName(u"http://a.example/pic.png");
  EXPECT_EQ(a.size(), 64u + 4);
  EXPECT_EQ(a.substr(64), u".png");
  struct {
    std::u16string Url, Ext;
  } cases[] = {
      {u"http://a.example/img.png?x=a.com", u".png"},  // the query's dots are not the extension
      {u"http://a.example/t.gif#frag.html", u".gif"},
      {u"http://a.example/a.jpeg", u""},              // more than three characters: no extension
      {u"http://a.example/dir.d/", u""},              // the folder's dot
      {u"http://a.example/x.p%2F", u""},              // only letters and digits
      {u"http://a.example/", u""},
  };
  for (const auto &c : cases) EXPECT_EQ(CacheFileName(c.Url).substr(64), c.Ext) << Utf16ToUtf8(c.Url);
  EXPECT_NE(CacheFileName(u"http://a.example/p/logo.png"), CacheFileName(u"http://b.example/q/logo.png"));
}

TEST_F(ImageCacheTest, SavedFilesAndTheIndexAreEncipheredAndComeBack) {
  const std::string picture = "\x89PNG-the-picture-bytes";
  Save(u"http://a.example/p/logo.png?user=reader@example.com", picture);
  Save(u"http://b.example/q/logo.png", picture + "2");
  EXPECT_EQ(Files().size(), 3u) << "two addresses with one last segment are stored apart, beside the index";
  for (const std::string &f : Files()) {
    const std::string raw = ReadRaw(CacheDir() + Utf8ToUtf16(f));
    EXPECT_EQ(f.find("logo"), std::string::npos) << f;
    for (const char *secret : {"PNG-the-picture", "example", "reader", "logo"})
      EXPECT_EQ(raw.find(secret), std::string::npos) << f << " shows " << secret;
  }
  TFileStorage s(CacheDir(), Clock());
  s.LoadBD();
  ASSERT_EQ(s.Count(), 2u);
  TFileInfoData *fid = s.FindFidByUrl(u"HTTP://A.EXAMPLE/p/logo.png?user=reader@example.com");
  ASSERT_NE(fid, nullptr) << "addresses are found without regard to case";
  auto data = fid->Stream();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->DataString(), picture);
}

TEST_F(ImageCacheTest, TheStartPurgesUnusedPicturesAndForeignFiles) {
  Save(u"http://a.example/old.png", "old");
  Save(u"http://a.example/info", "info", stServerInfo);
  Save(u"http://a.example/photo.jpg", "photo", stUserPhoto);
  Now += 1;
  Save(u"http://a.example/new.png", "new");
  WriteRaw(CacheDir() + u"foreign.txt", "not ours");
  WriteRaw(CacheDir() + u"FilesDB.info_", "an old copy");
  fs::create_directory(Utf16ToUtf8(CacheDir() + u"sub"));
  Now += 5;  // six days after the first three, five after the last
  TFileStorage s(CacheDir(), Clock());
  s.LoadBD();
  EXPECT_EQ(s.FindFidByUrl(u"http://a.example/old.png"), nullptr) << "unused for six days";
  EXPECT_NE(s.FindFidByUrl(u"http://a.example/new.png"), nullptr) << "five days are not more than five";
  EXPECT_NE(s.FindFidByUrl(u"http://a.example/info"), nullptr) << "server information lives 30 days";
  EXPECT_NE(s.FindFidByUrl(u"http://a.example/photo.jpg"), nullptr) << "no limit";
  std::vector<std::string> expected = {"FilesDB.info", "sub"};
  for (const char16_t *u : {u"http://a.example/new.png", u"http://a.example/info", u"http://a.example/photo.jpg"})
    expected.push_back(Utf16ToUtf8(CacheFileName(u)));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Files(), expected) << "the purged picture, the foreign file and the old copy are deleted";
}

TEST_F(ImageCacheTest, ADamagedIndexLoadsWhatItCanAndPathsStayInTheFolder) {
  Save(u"http://a.example/a.png", "A");
  const std::string name = Utf16ToUtf8(CacheFileName(u"http://a.example/a.png"));
  // An index line of an older version with a full path elsewhere, a broken
  // line and a duplicate address.
  fs::create_directories(Utf16ToUtf8(Dir + u"elsewhere"));
  WriteRaw(Dir + u"elsewhere/victim.png", "keep me");
  WriteRaw(CacheDir() + u"victim.png", "cached");
  std::u16string text = u"\xFEFF";
  text += u"http://a.example/a.png;C:\\Old\\imgfiles\\" + Utf8ToUtf16(name) +
          u";2026-06-15T12:00:00;2026-06-15T12:00:00;0;ImgForHtml\r\n";
  text += u"only;three;fields\r\n";
  text += u"HTTP://A.EXAMPLE/a.png;x;0;0;0;ImgForHtml\r\n";
  text += u"http://b.example/v.png;" + Dir + u"elsewhere/victim.png;0;0;0;ImgForHtml\r\n";
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  TMemoryStream ms(bytes);
  SaveStreamToStoreFile(CacheDir() + u"FilesDB.info", ms);
  Now += 1;
  TFileStorage s(CacheDir(), Clock());
  s.LoadBD();
  TFileInfoData *a = s.FindFidByUrl(u"http://a.example/a.png");
  ASSERT_NE(a, nullptr) << "an older index's full path is read inside the cache folder";
  EXPECT_EQ(a->ffilename, CacheDir() + Utf8ToUtf16(name));
  // The last line names a file outside: it is taken as the cache folder's
  // own "victim.png", last used at time 0, so purged there.
  EXPECT_EQ(s.FindFidByUrl(u"http://b.example/v.png"), nullptr);
  EXPECT_EQ(ReadRaw(Dir + u"elsewhere/victim.png"), "keep me") << "a purge never leaves the cache folder";
  EXPECT_FALSE(fs::exists(Utf16ToUtf8(CacheDir() + u"victim.png")));
  const std::string log = ExLog();
  EXPECT_NE(log.find("DLMGR:TFileStorage.LoadBD"), std::string::npos) << log;
  // Undecipherable bytes load nothing; the files nobody can name any more go.
  WriteRaw(CacheDir() + u"FilesDB.info", "garbage that is no cipher stream at all");
  TFileStorage t(CacheDir(), Clock());
  t.LoadBD();
  EXPECT_EQ(t.Count(), 0u);
  EXPECT_EQ(Files(), std::vector<std::string>{"FilesDB.info"});
}

}  // namespace
