#include "net/auth/bio_library.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/utf.h"

namespace {

// A reader library that captures a fixed record; it counts open readers.
class TFakeBio : public TBioApi {
public:
  std::vector<std::string> Readers{"Finger 1", "Finger 2"};
  std::string Sample = "BIR:0123456789";
  int Open = 0;
  bool EnumReader(int Index, std::string &Name) override {
    if (Index < 0 || Index >= static_cast<int>(Readers.size())) return false;
    Name = Readers[static_cast<std::size_t>(Index)];
    return true;
  }
  std::intptr_t InitReader(const std::string &Name) override {
    for (const auto &r : Readers)
      if (r == Name) return ++Open, 7;
    return 0;
  }
  void CloseReader(std::intptr_t) override { --Open; }
  bool CaptureBIR(std::intptr_t Handle, void *Buffer, std::size_t &Size) override {
    if (Handle != 7) return false;
    return Fill(Buffer, Size);
  }
  bool CaptureBIRGui(int, HWND, void *Buffer, std::size_t &Size) override { return Fill(Buffer, Size); }

private:
  bool Fill(void *Buffer, std::size_t &Size) {
    if (!Buffer) {
      Size = Sample.size();
      return true;
    }
    if (Size < Sample.size()) return false;
    Sample.copy(static_cast<char *>(Buffer), Sample.size());
    Size = Sample.size();
    return true;
  }
};

}  // namespace

TEST(BioLibrary, NoLibraryMeansNone) {
  SetBioLibrary(nullptr);
  BioLibrarySetting().clear();
  EXPECT_EQ(LoadBioLibrary(), nullptr);
  // A library without the reader entries is released again: there is none.
  SetBioLibrary(nullptr);
  BioLibrarySetting() = u"libc.so.6";
  EXPECT_EQ(LoadBioLibrary(), nullptr);
  SetBioLibrary(nullptr);
  BioLibrarySetting() = u"no-such-reader-library.so";
  EXPECT_EQ(LoadBioLibrary(), nullptr);
  BioLibrarySetting().clear();
}

TEST(BioLibrary, ReaderListAndChoice) {
  TFakeBio bio;
  const auto names = BioReaderNames(bio);
  EXPECT_EQ(names, (std::vector<std::string>{"Finger 1", "Finger 2"}));
  EXPECT_EQ(BioReaderIndex(names, "Finger 2"), 1);
  EXPECT_EQ(BioReaderIndex(names, "Gone"), 0);
  EXPECT_EQ(BioReaderIndex({}, "Gone"), -1);
}

TEST(BioLibrary, CaptureThroughTheFakeHook) {
  auto fake = std::make_unique<TFakeBio>();
  TFakeBio *bio = fake.get();
  SetBioLibrary(std::move(fake));
  TBioApi *api = LoadBioLibrary();
  ASSERT_EQ(api, bio);
  std::string record;
  for (bool gui : {false, true}) {
    EXPECT_TRUE(BioCaptureRecord(*api, "Finger 2", gui, 0, record)) << gui;
    EXPECT_EQ(record, "BIR:0123456789");
    EXPECT_EQ(bio->Open, 0) << "the reader is closed again";
  }
  EXPECT_FALSE(BioCaptureRecord(*api, "Unknown reader", false, 0, record));
  EXPECT_TRUE(record.empty());
  bio->Sample.clear();
  EXPECT_FALSE(BioCaptureRecord(*api, "Finger 1", false, 0, record)) << "an empty record is no record";
  EXPECT_EQ(bio->Open, 0);
  SetBioLibrary(nullptr);
}
