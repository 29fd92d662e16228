#pragma once
// Saving many attachments into one folder without asking, under one rule for
// a name that exists already: keep the old file and fail, overwrite it, or
// take the next numbered name. Names from messages are reduced to one safe
// name inside the folder, and no writer follows a link planted there.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/streams.h"

class TAttach;

// The target exists and may not be replaced. The message is the error text,
// a blank and the file name.
class EAttachAlreadyExists : public Exception {
public:
  EAttachAlreadyExists(const std::u16string &AFName, const std::u16string &AError)
      : Exception(AError + u" " + AFName) {}
  const char *ClassName() const override { return "EAttachAlreadyExists"; }
};
// The target cannot be created or opened for another reason.
class EAttachCannotCreateFile : public EAttachAlreadyExists {
public:
  using EAttachAlreadyExists::EAttachAlreadyExists;
  const char *ClassName() const override { return "EAttachCannotCreateFile"; }
};
// Declared for write failures; no writer raises it.
class EAttachCannotWriteFile : public EAttachAlreadyExists {
public:
  using EAttachAlreadyExists::EAttachAlreadyExists;
  const char *ClassName() const override { return "EAttachCannotWriteFile"; }
};

class TBatchAttachmentWriter {
public:
  // A writer for the folder ADir (the caller makes sure it exists).
  explicit TBatchAttachmentWriter(std::u16string ADir) : Dir(std::move(ADir)) {}
  virtual ~TBatchAttachmentWriter() = default;
  // Opens the target by the writer's rule; may change FName to the name used.
  virtual std::unique_ptr<TStream> OpenStream(std::u16string &FName) = 0;
  // Saves A's decoded data into the folder under its safe name; raises the
  // exceptions above (and the part's own when its data cannot be read).
  virtual void SaveAttachment(TAttach &A);

  std::u16string Dir;
};

// Keeps an existing file: its name raises EAttachAlreadyExists.
class TBatchWriterNoOver : public TBatchAttachmentWriter {
public:
  using TBatchAttachmentWriter::TBatchAttachmentWriter;
  std::unique_ptr<TStream> OpenStream(std::u16string &FName) override;
  // Opens FName by the writer's rule; nullptr with the system error in Error.
  virtual std::unique_ptr<TStream> CreateStream(const std::u16string &FName, int &Error);
  // How the target is opened: a new file only (foFailExist), or any (foAlways).
  virtual std::uint32_t GetOpenFlags() const;

  // The text of the last error of this writer's files.
  std::u16string LastError;
};

// Replaces an existing file's content completely.
class TBatchOverWriter : public TBatchWriterNoOver {
public:
  using TBatchWriterNoOver::TBatchWriterNoOver;
  std::unique_ptr<TStream> OpenStream(std::u16string &FName) override;
  std::uint32_t GetOpenFlags() const override;
};

// Takes "name(1).ext", "name(2).ext", ... when the name exists; gives up
// with EAttachAlreadyExists after kMaxNumberedNames.
class TBatchIncrementWriter : public TBatchWriterNoOver {
public:
  static constexpr int kMaxNumberedNames = 10000;
  using TBatchWriterNoOver::TBatchWriterNoOver;
  std::unique_ptr<TStream> OpenStream(std::u16string &FName) override;
};
