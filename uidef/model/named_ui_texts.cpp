#include "uidef/model/named_ui_texts.h"

#include <memory>
#include <mutex>

#include "foundation/hash_tables.h"
#include "foundation/messages.h"
#include "foundation/neighbour_services.h"
#include "foundation/program_resources.h"
#include "foundation/startup_mgr.h"
#include "foundation/streams.h"
#include "model/content_loader.h"
#include "platform/utf.h"
#include "uidef/model/gui_tags.h"

namespace {

struct TNamedTexts {
  std::mutex Lock;
  std::unique_ptr<TNamedStrIndex> Index;
};

TNamedTexts &Texts() {
  static TNamedTexts texts;
  return texts;
}

// The built-in table: blocks of "name=text" lines, each block opened by a
// line that starts with ";", added in their order.
void FillLocked(TNamedTexts &T) {
  T.Index = std::make_unique<TNamedStrIndex>();
  const std::string *table = FindProgramResource(u"UITEXTS_TXT");
  if (!table) return;
  std::u16string block;
  auto flush = [&] {
    if (!block.empty()) T.Index->AddValues(block);
    block.clear();
  };
  std::size_t start = 0;
  while (start < table->size()) {
    std::size_t end = table->find('\n', start);
    if (end == std::string::npos) end = table->size();
    std::string_view line(table->data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == ';')
      flush();
    else if (!line.empty())
      block += Utf8ToUtf16(std::string(line)) + u"\n";
    start = end + 1;
  }
  flush();
}

TNamedStrIndex &IndexLocked(TNamedTexts &T) {
  if (!T.Index) FillLocked(T);
  return *T.Index;
}

}  // namespace

std::u16string GetNamedUIString(const std::u16string &Name) {
  TNamedTexts &t = Texts();
  std::u16string text;
  {
    std::lock_guard<std::mutex> guard(t.Lock);
    text = IndexLocked(t).GetItem(Name);
  }
  AdaptProductText(text);
  return text;
}

void EnsureNamedUITexts() {
  TNamedTexts &t = Texts();
  std::lock_guard<std::mutex> guard(t.Lock);
  IndexLocked(t);
}

bool AddNamedUITexts(TStream &Stream, int CodePage) {
  TNamedTexts &t = Texts();
  std::lock_guard<std::mutex> guard(t.Lock);
  // Into a copy first: a damaged stream empties the index it is read into.
  auto trial = std::make_unique<TNamedStrIndex>(IndexLocked(t));
  if (!trial->LoadFromStream(Stream, false, CodePage)) return false;
  t.Index = std::move(trial);
  return true;
}

void ResetNamedUITextsForTest() {
  TNamedTexts &t = Texts();
  std::lock_guard<std::mutex> guard(t.Lock);
  FillLocked(t);
}

namespace {

// The named texts serve every unit that asks by name, and the language loader
// adds a language file's texts to them.
void RegisterNamedUITexts() {
  InterfaceServices().GetNamedUIString = GetNamedUIString;
  MsgLoaderServices().NamedUIString = [](const std::string &Name) { return GetNamedUIString(Utf8ToUtf16(Name)); };
  SetNamedUIStringLookup([](const std::string &Key) { return GetNamedUIString(Utf8ToUtf16(Key)); });
}

struct TNamedTextHooks {
  TNamedTextHooks() {
    RegisterNamedUITexts();
    SetNamedTextHooks(EnsureNamedUITexts, [](TStream &S, int CodePage) { AddNamedUITexts(S, CodePage); });
  }
} gNamedTextHooks;

}  // namespace
