#pragma once
// Where a part's bytes live: raw streamers hold the decoded data (a stream, a
// disk file, the joined text of several parts), encoded streamers hold the
// body in its transfer encoding (a stream, a window of a message base file, a
// part still on the server). Each answers OpenStream/FinalizeStream; the two
// streamer bases decode (WriteToStream) and encode (WriteEncoded).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "model/attachments.h"

class TUser;        // an account; opaque here
class TMailFolder;  // a folder; opaque here

PELLAM_EXCEPTION_CLASS(EAttachContentsError, Exception);

// What the storage classes need of accounts and folders; the account model
// and the IMAP client fill the hooks when they start.
struct TAttachStorageServices {
  // The account's attachment folder.
  std::function<std::u16string(TUser *)> AttachDir = [](TUser *) { return std::u16string(); };
  // The attachment folders of every account whose password is known, in the
  // order of the accounts list.
  std::function<std::vector<std::u16string>()> UnlockedAttachDirs = [] { return std::vector<std::u16string>(); };
  // Fetches a part from the server (the folder's "load.attach" action run to
  // its end); nullptr when it cannot be had.
  std::function<std::unique_ptr<TStream>(TMailFolder *, std::uint32_t ServerUID, const std::u16string &PartID)>
      FetchRemotePart = [](TMailFolder *, std::uint32_t, const std::u16string &) { return std::unique_ptr<TStream>(); };
};
TAttachStorageServices &AttachStorageServices();

// Decoded data: sizes are exact and any encoding can be written.
class TAttachRawStreamer : public TAttach {
public:
  const char *ClassName() const override { return "TAttachRawStreamer"; }
  // Raises EAttachContentsError when there are no data.
  bool WriteToStream(TStream &AStream) override;
  bool WriteEncoded(TStream &AStream, bool AddCR) override;
  // The stream's length; never raises (failures go to the exception log).
  std::int64_t Size() override;
  bool SizeIsExact() override { return true; }
  bool CanChangeEncoding() override { return true; }
};

class TAttachRawStream : public TAttachRawStreamer {
public:
  TAttachRawStream() = default;
  TAttachRawStream(TStream *AStream, bool OwnStream) : FStream(AStream), fOwnStream(OwnStream) {}
  ~TAttachRawStream() override;
  const char *ClassName() const override { return "TAttachRawStream"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachRawStream>(); }

  std::u16string GetSizeStrW() override;
  TStream *OpenStream() override { return FStream; }
  void FinalizeStream(TStream *) override {}
  std::unique_ptr<TAttach> GetCopy() override;

protected:
  TStream *FStream = nullptr;
  bool fOwnStream = false;
};

class TAttachDiskFile : public TAttachRawStreamer {
public:
  TAttachDiskFile() = default;
  // FileNameW is the name part of ANameW, or of AFileW when ANameW is empty.
  static std::unique_ptr<TAttachDiskFile> CreateW(const std::u16string &AFileW, const std::u16string &ANameW,
                                                  TUser *AUser);
  const char *ClassName() const override { return "TAttachDiskFile"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachDiskFile>(); }

  // The located file opened for reading; nullptr when it cannot be opened.
  TStream *OpenStream() override;
  void FinalizeStream(TStream *AStream) override;
  std::unique_ptr<TAttach> GetCopy() override;
  // Deletes the located file when it lies under SourceDir.
  void DeleteSourceFile(const std::u16string &SourceDir) override;
  // The time of value 3067, first taken from the located file's last write
  // when it is not set.
  std::u16string TimeStrW() override;
  // Finds the file: value 3072, else the safe name in the account's and then
  // the unlocked accounts' attachment folders (the hit replaces 3072).
  std::u16string LocateFileW();
  // The located file itself: it is opened and printed in place, never copied
  // and never deleted by DeleteTempFileW.
  std::u16string SaveTempW() override { return LocateFileW(); }
  void DeleteTempFileW(const std::u16string &) override {}

  TUser *fUser = nullptr;
};

// Data in their transfer encoding: sizes are estimates.
class TAttachEncodedStreamer : public TAttach {
public:
  const char *ClassName() const override { return "TAttachEncodedStreamer"; }
  bool WriteToStream(TStream &AStream) override;
  bool WriteEncoded(TStream &AStream, bool AddCR) override;
};

class TAttachEncodedStream : public TAttachEncodedStreamer {
public:
  TAttachEncodedStream() = default;
  // Sets the size estimate 3003 from the stream's length.
  TAttachEncodedStream(TStream *AStream, bool OwnStream);
  ~TAttachEncodedStream() override;
  const char *ClassName() const override { return "TAttachEncodedStream"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachEncodedStream>(); }

  TStream *OpenStream() override { return FStream; }
  void FinalizeStream(TStream *) override {}
  std::unique_ptr<TAttach> GetCopy() override;

protected:
  TStream *FStream = nullptr;
  bool fOwnStream = false;
};

// A window of a file (a folder's message base) holding the encoded body.
class TAttachEncodedPart : public TAttachEncodedStreamer {
public:
  TAttachEncodedPart() = default;
  static std::unique_ptr<TAttachEncodedPart> CreateW(const std::u16string &AFile, std::int64_t AStart,
                                                     std::int64_t ASize, bool AEncrypted);
  const char *ClassName() const override { return "TAttachEncodedPart"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachEncodedPart>(); }

  // Raises the file stream's error when the file cannot be opened.
  TStream *OpenStream() override;
  void FinalizeStream(TStream *AStream) override;
  std::unique_ptr<TAttach> GetCopy() override;
};

// A part still on the IMAP server, fetched on demand.
class TAttachEncodedRemote : public TAttachEncodedStreamer {
public:
  TAttachEncodedRemote() = default;
  TAttachEncodedRemote(TMailFolder *Folder, std::uint32_t ServerUID, const std::u16string &PartID)
      : fFolder(Folder), fServerUID(ServerUID), fRemotePartID(PartID) {}
  const char *ClassName() const override { return "TAttachEncodedRemote"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachEncodedRemote>(); }

  TStream *OpenStream() override;
  void FinalizeStream(TStream *AStream) override;
  // An encoded stream over the fetched data.
  std::unique_ptr<TAttach> GetCopy() override;

  TMailFolder *fFolder = nullptr;
  std::uint32_t fServerUID = 0;
  std::u16string fRemotePartID;  // the IMAP part identifier
};

// The joined text of several inline parts, as UTF-8.
class TAttachCombinedParts : public TAttachRawStream {
public:
  // Takes the parts; the first one's values are copied in.
  explicit TAttachCombinedParts(std::vector<std::unique_ptr<TAttach>> AParts);
  ~TAttachCombinedParts() override;
  const char *ClassName() const override { return "TAttachCombinedParts"; }
  std::unique_ptr<TDataContainer> NewInstance() const override;

  std::u16string GetSizeStrW() override;
  TStream *OpenStream() override;
  void FinalizeStream(TStream *) override {}
  std::unique_ptr<TAttach> GetCopy() override;
  std::u16string TextW() override;
  TAbstractXLAT *XTable() override;

  const std::vector<std::unique_ptr<TAttach>> &Combined() const { return fCombined; }

private:
  std::vector<std::unique_ptr<TAttach>> fCombined;
  std::unique_ptr<TMemoryStream> fBuilt;
};

// Stands for the whole text of a feed item; it has no data.
class TAttachRssEntireText : public TAttach {
public:
  TAttachRssEntireText();
  const char *ClassName() const override { return "TAttachRssEntireText"; }
  std::unique_ptr<TDataContainer> NewInstance() const override { return std::make_unique<TAttachRssEntireText>(); }
  bool WriteToStream(TStream &) override { return false; }
  bool WriteEncoded(TStream &, bool) override { return false; }
  TStream *OpenStream() override { return nullptr; }
  void FinalizeStream(TStream *) override {}
};
