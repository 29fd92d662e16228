#pragma once
// Smileys in the message view: the HTML a part viewer hands to its control
// first passes through a preprocessor that replaces texts such as ":-)" by
// pictures of the smiley image folder ("images/" beside the program), and,
// when the file "txt2html.regexps" lies beside the program, rewrites the HTML
// by its regular-expression rules. The smileys and their pictures come from
// smiley list files (".msl"); "rogues" lists name picture smileys, whose
// pictures serve as sender pictures instead of being replaced.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/streams.h"
#include "render/view/viewer_css.h"

// The program's folder as the smileys see it, with a trailing "/": the smiley
// image folder is its "images/" and the rules file lies in it. Set only by
// tests; empty gives the program's own folder back.
std::u16string SmileyProgramDir();
void SetSmileyProgramDirForTest(const std::u16string &Dir);
std::u16string SmileyImageDir();

// The smiley list setting: list file paths with path macros, "*" between them.
std::u16string &SmileyListSetting();

// The process-wide set of picture paths written into replacements; the HTML
// part viewer serves "pellamfile:///" addresses only for paths in it.
void AddInternalImagePath(const std::u16string &Path);
bool IsInternalImagePath(const std::u16string &Path);

// One smiley: its text ("<" and ">" written as "&lt;" and "&gt;"), its
// picture's path with path macros, and its kind (0 inline, 1 picture smiley).
struct TTextToImageDescr {
  std::u16string fText;
  std::u16string fImagePath;
  int fType = 0;
};

class TTextToImageDescrList {
public:
  TTextToImageDescrList();
  ~TTextToImageDescrList();

  // Reads the lists of the setting and every ".msl" of the image folder,
  // compiles the pattern and writes the list of files back to the setting.
  void Init();
  // Adds the smileys of one list file; unreadable files and unusable
  // pictures are skipped.
  void LoadFromFileW(const std::u16string &FileName);
  // A text already in the list (compared without case) keeps its first descriptor.
  void Add(const std::u16string &Text, const std::u16string &ImagePath, int AType);
  // Compiles the one pattern that finds every smiley between delimiters.
  void Prepare();
  int Count() const { return static_cast<int>(fOrder.size()); }
  // In the list's sorted order.
  const TTextToImageDescr &GetDescr(int Index) const { return *fOrder[static_cast<std::size_t>(Index)]; }
  const TTextToImageDescr *GetByText(const std::u16string &Text) const;
  // The picture path of a picture smiley with that text; empty otherwise.
  std::u16string GetRogue(const std::u16string &Text) const;
  // Stream's HTML with its inline smileys replaced by pictures: nullptr when
  // nothing was replaced (the stream stands as it is). RoguePath receives the
  // first picture smiley's path.
  std::unique_ptr<TMemoryStream> TextToImagesEx(TStream &Stream, std::u16string &RoguePath);
  bool Initialized() const { return fInitialized; }

private:
  struct TNoCase {
    bool operator()(const std::u16string &A, const std::u16string &B) const;
  };
  std::map<std::u16string, TTextToImageDescr, TNoCase> fList;
  std::vector<const TTextToImageDescr *> fOrder;
  std::string fPattern;  // the compiled expression of all smileys; empty without any
  bool fInitialized = false;
};

// The one list of the program (view frames, the emoticon picker, sender pictures).
TTextToImageDescrList &SmileyList();

// The rules of "txt2html.regexps": each line a pattern, "=" and a
// replacement in which "\N" stands for group N of the match.
class TRegExpReplace {
public:
  // Reads the rules file beside the program; no file gives no rules.
  void Init();
  void InitFromLines(std::vector<std::string> Lines) { fList = std::move(Lines); }
  // Applies the rules one after the other. A rule whose pattern does not
  // compile is logged and skipped.
  std::string Process(const std::string &Text);

private:
  std::vector<std::string> fList;
};

// The preprocessor of view frames with smileys on.
class TSimpleSmilePreproc : public render::TPreprocessor {
public:
  void ApplyTo(std::unique_ptr<TStream> &Stream, TObject *Context) override;
};
// The one preprocessor of the program, made on first use.
TSimpleSmilePreproc &GlobalSmilePreproc();

// Loads the picture a source names into a stream.
class TImageLoader {
public:
  virtual ~TImageLoader() = default;
  virtual bool LoadSrcTo(const std::u16string &Source, std::unique_ptr<TMemoryStream> &Stream) = 0;
};

// Pictures by their extension (GIF, PNG, JPG, JPEG, JPE; never a DLL), from
// inside the program's folder or its image folder only.
class TImageLoaderManager : public TImageLoader {
public:
  TImageLoaderManager();
  ~TImageLoaderManager() override;
  bool LoadSrcTo(const std::u16string &Source, std::unique_ptr<TMemoryStream> &Stream) override;

private:
  std::map<std::uint32_t, std::unique_ptr<TImageLoader>> fCRCs;
};
TImageLoaderManager &ImageLoaderManager();
