/*
 * Drives the string and data providers that plug-ins receive, calling them through their lpVtbl
 * tables with the object as first argument. TProviders makes a fresh pair whose references end
 * with the test. The cases on foreign objects, stored interfaces and streams also load the objects
 * plug-in, which supplies its own objects and counts the references to them. Such a test declares
 * the plug-in first: locals go in reverse order, and releasing a plug-in object after dlclose
 * would call unloaded code.
 */
#include "plugins/plx_objects.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugins/plx_test_plugin.h"

namespace {

// Named constants rather than the bare macros, since QueryInterface takes the identifier by
// address.
const PLXGUID kIUnknown = PLX_IID_IUNKNOWN;
const PLXGUID kIObject = PLX_IID_IPLXOBJECT;
const PLXGUID kIStringProvider = PLX_IID_ISTRINGPROVIDER;
const PLXGUID kIDataProvider = PLX_IID_IDATAPROVIDER;
const PLXGUID kINotificator = PLX_IID_IEVENTNOTIFICATOR;

// The cast from void * checks nothing; a call through the result works only if the object's table
// begins with the QueryInterface, AddRef and Release slots.
IPLXUnknown *AsUnknown(void *P) { return static_cast<IPLXUnknown *>(P); }

// A string provider and a data provider over owned containers, each
// holding "abcde" under ID 4 as ANSI and as UTF-16 text.
struct TProviders {
  // Both are held as string providers so that one loop can run the same calls on either; tests
  // that need the typed getters cast Data back.
  TPLXRef<IPLXStringProvider> Strings, Data;
  TProviders() {
    IPLXStringProvider *s = nullptr;
    IPLXDataProvider *d = nullptr;
    EXPECT_EQ(CreatePLXStringProvider(&s), PLX_S_OK);
    EXPECT_EQ(CreatePLXDataProvider(&d), PLX_S_OK);
    // Creation hands out one reference already, so Adopt takes that one over; adding another here
    // would keep the object alive after the test.
    Strings = TPLXRef<IPLXStringProvider>::Adopt(s);
    // The cast relies on the data provider's table starting with the string provider's slots in
    // the same order.
    Data = TPLXRef<IPLXStringProvider>::Adopt(reinterpret_cast<IPLXStringProvider *>(d));
  }
};

TEST(PLXObjects, TextGettersFollowTheBufferRule) {
  TProviders p;
  for (IPLXStringProvider *s : {p.Strings.Get(), p.Data.Get()}) {
    SCOPED_TRACE(s == p.Strings.Get() ? "string provider" : "data provider");
    // Wide and ANSI texts under IDs of their own: a string container keeps
    // the bytes of each as given.
    ASSERT_EQ(s->lpVtbl->SetWidestring(s, 4, u"abcde"), PLX_S_OK);
    ASSERT_EQ(s->lpVtbl->SetString(s, 5, "xyz"), PLX_S_OK);

    char16_t wide[8];
    // Every byte 0x55 makes each untouched element read 0x5555, so a write of even one character
    // shows.
    std::memset(wide, 0x55, sizeof wide);
    std::uint32_t len = 99;
    // Capacity 0 is the way to ask for the size: the call fails, yet the length comes back as 5,
    // counted in characters and without a terminator.
    EXPECT_EQ(s->lpVtbl->GetWidestring(s, 4, wide, 0, &len), PLX_TYPE_E_BUFFERTOOSMALL);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(wide[0], 0x5555);
    // One character short: the text is not cut to fit, and the buffer stays as it was.
    EXPECT_EQ(s->lpVtbl->GetWidestring(s, 4, wide, 4, &len), PLX_TYPE_E_BUFFERTOOSMALL);
    EXPECT_EQ(wide[0], 0x5555);
    // Capacity 5: ten bytes and no terminator.
    EXPECT_EQ(s->lpVtbl->GetWidestring(s, 4, wide, 5, &len), PLX_S_OK);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(std::u16string(wide, 5), u"abcde");
    // The element behind the text keeps its filler, which proves that no terminator was written.
    EXPECT_EQ(wide[5], 0x5555);

    char ansi[8];
    std::memset(ansi, '#', sizeof ansi);
    // The same rule for ANSI text: "xyz" needs 3, so capacity 2 fails, reports 3 and writes
    // nothing.
    EXPECT_EQ(s->lpVtbl->GetString(s, 5, ansi, 2, &len), PLX_TYPE_E_BUFFERTOOSMALL);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(ansi[0], '#');
    EXPECT_EQ(s->lpVtbl->GetString(s, 5, ansi, 8, &len), PLX_S_OK);
    // Even with room for 8 the fourth byte is still '#'. A caller must use the reported length and
    // not look for a terminator.
    EXPECT_EQ(std::string(ansi, 4), "xyz#");
  }
}

TEST(PLXObjects, GettersOfMissingIdsAnswerInvalidArgWithZeroedOutputs) {
  TProviders p;
  auto *d = reinterpret_cast<IPLXDataProvider *>(p.Data.Get());
  // The outputs start at 7, or at a non-null address further down, so that a zero afterwards can
  // only have been written by the failing getter.
  std::uint32_t len = 7;
  char ansi[4];
  EXPECT_EQ(p.Strings->lpVtbl->GetString(p.Strings.Get(), 1, ansi, 4, &len), PLX_E_INVALIDARG);
  EXPECT_EQ(len, 0u);
  len = 7;
  char16_t wide[4];
  EXPECT_EQ(p.Strings->lpVtbl->GetWidestring(p.Strings.Get(), 1, wide, 4, &len), PLX_E_INVALIDARG);
  EXPECT_EQ(len, 0u);
  len = 7;
  EXPECT_EQ(d->lpVtbl->GetString(d, 1, ansi, 4, &len), PLX_E_INVALIDARG);
  EXPECT_EQ(len, 0u);
  std::int32_t i = 7, b = 7;
  std::int64_t i64 = 7;
  double f = 7;
  void *ptr = &i;
  // The address of an integer serves merely as a non-null start value; nothing is called through
  // it.
  IPLXUnknown *intf = AsUnknown(&i);
  EXPECT_EQ(d->lpVtbl->GetInteger(d, 1, &i), PLX_E_INVALIDARG);
  EXPECT_EQ(d->lpVtbl->GetInt64(d, 1, &i64), PLX_E_INVALIDARG);
  EXPECT_EQ(d->lpVtbl->GetBoolean(d, 1, &b), PLX_E_INVALIDARG);
  EXPECT_EQ(d->lpVtbl->GetFloat(d, 1, &f), PLX_E_INVALIDARG);
  EXPECT_EQ(d->lpVtbl->GetPointer(d, 1, &ptr), PLX_E_INVALIDARG);
  EXPECT_EQ(d->lpVtbl->GetInterface(d, 1, &intf), PLX_E_INVALIDARG);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(i64, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(f, 0.0);
  EXPECT_EQ(ptr, nullptr);
  EXPECT_EQ(intf, nullptr);
}

TEST(PLXObjects, TypedValuesOfTheDataProvider) {
  TProviders p;
  auto *d = reinterpret_cast<IPLXDataProvider *>(p.Data.Get());
  // Unlike the string provider's, a negative ID is taken.
  EXPECT_EQ(d->lpVtbl->SetInteger(d, -3, 42), PLX_S_OK);
  EXPECT_EQ(p.Strings->lpVtbl->SetString(p.Strings.Get(), -3, "no"), PLX_E_INVALIDARG);
  // Five is stored as a truth value and not as a number, so it does not come back as 5 below.
  EXPECT_EQ(d->lpVtbl->SetBoolean(d, 2, 5), PLX_S_OK);
  // Minus 2 to the 40th has 32 zero low bits, so a value cut to 32 bits anywhere on the way would
  // read back as 0.
  EXPECT_EQ(d->lpVtbl->SetInt64(d, 3, -(std::int64_t(1) << 40)), PLX_S_OK);
  EXPECT_EQ(d->lpVtbl->SetFloat(d, 6, 2.5), PLX_S_OK);
  std::int32_t i = 0, b = 0;
  std::int64_t i64 = 0;
  double f = 0;
  EXPECT_EQ(d->lpVtbl->GetInteger(d, -3, &i), PLX_S_OK);
  EXPECT_EQ(i, 42);
  // True reads back as -1.
  EXPECT_EQ(d->lpVtbl->GetBoolean(d, 2, &b), PLX_S_OK);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(d->lpVtbl->GetInt64(d, 3, &i64), PLX_S_OK);
  EXPECT_EQ(i64, -(std::int64_t(1) << 40));
  EXPECT_EQ(d->lpVtbl->GetFloat(d, 6, &f), PLX_S_OK);
  // 2.5 has an exact binary form, so plain equality is enough.
  EXPECT_EQ(f, 2.5);
  // A plain pointer is no interface to hand out with a reference.
  int anything = 0;
  EXPECT_EQ(d->lpVtbl->SetPointer(d, 7, &anything), PLX_S_OK);
  IPLXUnknown *intf = nullptr;
  EXPECT_EQ(d->lpVtbl->GetInterface(d, 7, &intf), PLX_E_INVALIDARG);
  void *ptr = nullptr;
  // The refusal above concerns only GetInterface; the same ID still yields the address through
  // GetPointer.
  EXPECT_EQ(d->lpVtbl->GetPointer(d, 7, &ptr), PLX_S_OK);
  EXPECT_EQ(ptr, &anything);
}

TEST(PLXObjects, ReadOnlyProvidersRefuseEveryChange) {
  TObjectsPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  // The containers stay with the test and are declared before the references, so they outlive the
  // adaptors that point to them.
  TStringContainer strings;
  strings.SetItem(1, "kept");
  TDataContainer data;
  data.SetInt(1, 5);
  // The first flag leaves the container with the caller, the second makes the adaptor read-only.
  auto *sa = new TPLXStringProviderAdaptor(&strings, false, true);
  auto *da = new TPLXDataProviderAdaptor(&data, false, true);
  // A new adaptor has a count of 0. The plain constructor takes the first reference, whereas Adopt
  // would expect one to exist.
  TPLXRef<IPLXStringProvider> s(sa->Intf());
  TPLXRef<IPLXDataProvider> d(da->Intf());
  TProviders other;
  TPLXRef<IPLXStream> stream = TPLXRef<IPLXStream>::Adopt(plugin.MakeStream());

  EXPECT_EQ(s->lpVtbl->SetString(s.Get(), 1, "changed"), PLX_E_ACCESSDENIED);
  EXPECT_EQ(s->lpVtbl->SetWidestring(s.Get(), 1, u"changed"), PLX_E_ACCESSDENIED);
  // The source is of the matching kind, which a writable provider accepts, so the refusal comes
  // from the read-only flag alone.
  EXPECT_EQ(s->lpVtbl->Assign(s.Get(), AsUnknown(other.Strings.Get())), PLX_E_ACCESSDENIED);
  // The stream is still empty. A writable provider answers PLX_E_FAIL to that, so
  // PLX_E_ACCESSDENIED shows that the flag is tested before anything is read.
  EXPECT_EQ(s->lpVtbl->LoadFromStream(s.Get(), stream.Get()), PLX_E_ACCESSDENIED);
  EXPECT_EQ(strings.GetItem(1), "kept");
  EXPECT_EQ(d->lpVtbl->SetInteger(d.Get(), 1, 6), PLX_E_ACCESSDENIED);
  EXPECT_EQ(d->lpVtbl->SetString(d.Get(), 1, "6"), PLX_E_ACCESSDENIED);
  EXPECT_EQ(d->lpVtbl->SetInterface(d.Get(), 1, nullptr), PLX_E_ACCESSDENIED);
  EXPECT_EQ(d->lpVtbl->Assign(d.Get(), AsUnknown(other.Data.Get())), PLX_E_ACCESSDENIED);
  EXPECT_EQ(d->lpVtbl->LoadFromStream(d.Get(), stream.Get()), PLX_E_ACCESSDENIED);
  EXPECT_EQ(data.GetInt(1), 5);
  // Saving still works.
  EXPECT_EQ(s->lpVtbl->SaveToStream(s.Get(), stream.Get()), PLX_S_OK);
}

TEST(PLXObjects, AssignTakesOnlyTheProgramsProvidersOfTheSameKind) {
  TObjectsPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  TProviders to, from;
  ASSERT_EQ(from.Strings->lpVtbl->SetString(from.Strings.Get(), 3, "copied"), PLX_S_OK);
  auto foreign = TPLXRef<IPLXStringProvider>::Adopt(plugin.MakeForeignProvider());
  TPLXObject *obj = nullptr;
  // The plug-in's object answers IPLXObject, but of another module.
  EXPECT_FALSE(GetPLXObject(AsUnknown(foreign.Get()), obj));
  // A failed lookup also clears the output, so no pointer from an earlier call remains in it.
  EXPECT_EQ(obj, nullptr);
  EXPECT_TRUE(GetPLXObject(AsUnknown(from.Strings.Get()), obj));
  EXPECT_NE(obj, nullptr);
  EXPECT_FALSE(GetPLXObject(nullptr, obj));

  auto *s = to.Strings.Get();
  EXPECT_EQ(s->lpVtbl->Assign(s, AsUnknown(foreign.Get())), PLX_E_INVALIDARG);
  // A data provider answers the string provider's identifier as well, so Assign cannot tell the
  // kind from that identifier alone; it must refuse this one all the same.
  EXPECT_EQ(s->lpVtbl->Assign(s, AsUnknown(from.Data.Get())), PLX_E_INVALIDARG);
  EXPECT_EQ(s->lpVtbl->Assign(s, nullptr), PLX_E_INVALIDARG);
  EXPECT_EQ(s->lpVtbl->Assign(s, AsUnknown(from.Strings.Get())), PLX_S_OK);
  char buf[8];
  std::uint32_t len = 0;
  EXPECT_EQ(s->lpVtbl->GetString(s, 3, buf, 8, &len), PLX_S_OK);
  EXPECT_EQ(std::string(buf, len), "copied");
  EXPECT_EQ(to.Data->lpVtbl->Assign(to.Data.Get(), AsUnknown(foreign.Get())), PLX_E_INVALIDARG);
}

TEST(PLXObjects, QueryInterfaceAnswersTheObjectsOwnInterfacesWithAReference) {
  TProviders p;
  auto *d = p.Data.Get();
  struct Case {
    PLXGUID iid;
    PLXRESULT result;
  } cases[] = {
      {kIUnknown, PLX_S_OK},       {kIObject, PLX_S_OK},
      {kIStringProvider, PLX_S_OK}, {kIDataProvider, PLX_S_OK},
      {kINotificator, PLX_E_NOINTERFACE},
  };
  TPLXObject *obj = nullptr;
  ASSERT_TRUE(GetPLXObject(AsUnknown(d), obj));
  // Later counts are compared with this one, so the test does not depend on how many references
  // exist at this point.
  const std::int32_t refs = obj->RefCount();
  for (const auto &c : cases) {
    // Starts non-null so that a refused query has to clear it to pass the check below.
    void *out = &obj;
    EXPECT_EQ(d->lpVtbl->QueryInterface(d, &c.iid, &out), c.result);
    if (c.result == PLX_S_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(obj->RefCount(), refs + 1);
      // Gives back the reference the query added; otherwise the next round would find one more
      // than refs + 1.
      AsUnknown(out)->lpVtbl->Release(AsUnknown(out));
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(obj->RefCount(), refs);
  // The string provider's identifier gives the data provider's own table,
  // whose first slots are the string provider's.
  void *asStrings = nullptr;
  ASSERT_EQ(d->lpVtbl->QueryInterface(d, &kIStringProvider, &asStrings), PLX_S_OK);
  // Both views are one pointer, which is what allows the casts between the two provider types in
  // these tests.
  EXPECT_EQ(asStrings, d);
  AsUnknown(asStrings)->lpVtbl->Release(AsUnknown(asStrings));
}

TEST(PLXObjects, AnInterfaceStoredInADataProviderIsHeldUntilReplacedOrTheAdaptorGoes) {
  TObjectsPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  // Each notificator comes with one reference that belongs to the test and is given back in the
  // last two lines.
  IPLXEventNotificator *first = plugin.MakeNotificator(1), *second = plugin.MakeNotificator(2);
  {
    // The inner block ends the providers while the plug-in and both notificators still live, so
    // the effect on the counts can be read after it.
    TProviders p;
    auto *d = reinterpret_cast<IPLXDataProvider *>(p.Data.Get());
    ASSERT_EQ(d->lpVtbl->SetInterface(d, 9, AsUnknown(first)), PLX_S_OK);
    // Two: the test's own reference and the one the provider took when storing.
    EXPECT_EQ(plugin.Refs(first), 2);
    IPLXUnknown *back = nullptr;
    ASSERT_EQ(d->lpVtbl->GetInterface(d, 9, &back), PLX_S_OK);
    EXPECT_EQ(back, AsUnknown(first));
    // Three: GetInterface adds a reference for its caller, which the Release below returns.
    EXPECT_EQ(plugin.Refs(first), 3);
    back->lpVtbl->Release(back);
    // Replaced: the first goes back to its owner.
    ASSERT_EQ(d->lpVtbl->SetInterface(d, 9, AsUnknown(second)), PLX_S_OK);
    EXPECT_EQ(plugin.Refs(first), 1);
    EXPECT_EQ(plugin.Refs(second), 2);
    // Another value under the ID lets go of the interface too.
    ASSERT_EQ(d->lpVtbl->SetInterface(d, 10, AsUnknown(first)), PLX_S_OK);
    ASSERT_EQ(d->lpVtbl->SetInteger(d, 10, 1), PLX_S_OK);
    EXPECT_EQ(plugin.Refs(first), 1);
    // A stored null is a value of its own: reading it succeeds and yields null, while a missing ID
    // or a plain pointer answers PLX_E_INVALIDARG.
    ASSERT_EQ(d->lpVtbl->SetInterface(d, 11, nullptr), PLX_S_OK);
    EXPECT_EQ(d->lpVtbl->GetInterface(d, 11, &back), PLX_S_OK);
    EXPECT_EQ(back, nullptr);
  }
  // The second was still stored under ID 9 when the block ended, so the drop from 2 to 1 is the
  // provider's own clean-up.
  EXPECT_EQ(plugin.Refs(second), 1);
  first->lpVtbl->Release(first);
  second->lpVtbl->Release(second);
}

TEST(PLXObjects, ProvidersTravelThroughAPluginsStream) {
  TObjectsPlugin plugin;
  ASSERT_TRUE(plugin.Loaded());
  TProviders from, to;
  auto *d = reinterpret_cast<IPLXDataProvider *>(from.Data.Get());
  ASSERT_EQ(d->lpVtbl->SetInteger(d, 1, 77), PLX_S_OK);
  ASSERT_EQ(d->lpVtbl->SetWidestring(d, 2, u"wide"), PLX_S_OK);
  ASSERT_EQ(from.Strings->lpVtbl->SetString(from.Strings.Get(), 3, "text"), PLX_S_OK);
  for (bool data : {true, false}) {
    SCOPED_TRACE(data ? "data provider" : "string provider");
    IPLXStringProvider *src = data ? from.Data.Get() : from.Strings.Get();
    IPLXStringProvider *dst = data ? to.Data.Get() : to.Strings.Get();
    // Each kind gets a stream of its own, so neither load can meet the other's data.
    auto stream = TPLXRef<IPLXStream>::Adopt(plugin.MakeStream());
    ASSERT_EQ(src->lpVtbl->SaveToStream(src, stream.Get()), PLX_S_OK);
    // Loading reads from the current position, which saving has moved past the data, so the stream
    // goes back to its start first.
    ASSERT_EQ(stream->lpVtbl->Seek(stream.Get(), 0, 0, nullptr), PLX_S_OK);
    ASSERT_EQ(dst->lpVtbl->LoadFromStream(dst, stream.Get()), PLX_S_OK);
  }
  auto *t = reinterpret_cast<IPLXDataProvider *>(to.Data.Get());
  std::int32_t i = 0;
  EXPECT_EQ(t->lpVtbl->GetInteger(t, 1, &i), PLX_S_OK);
  EXPECT_EQ(i, 77);
  // Four elements are exactly enough for "wide", as no terminator is stored.
  char16_t wide[4];
  std::uint32_t len = 0;
  EXPECT_EQ(t->lpVtbl->GetWidestring(t, 2, wide, 4, &len), PLX_S_OK);
  EXPECT_EQ(std::u16string(wide, len), u"wide");
  char ansi[4];
  EXPECT_EQ(to.Strings->lpVtbl->GetString(to.Strings.Get(), 3, ansi, 4, &len), PLX_S_OK);
  EXPECT_EQ(std::string(ansi, len), "text");
  // An empty stream is no container.
  auto empty = TPLXRef<IPLXStream>::Adopt(plugin.MakeStream());
  EXPECT_EQ(t->lpVtbl->LoadFromStream(t, empty.Get()), PLX_E_FAIL);
  EXPECT_EQ(to.Strings->lpVtbl->LoadFromStream(to.Strings.Get(), empty.Get()), PLX_E_FAIL);
}

TEST(PLXObjects, TheLastReleaseFreesTheObjectAndItsOwnedContainer) {
  // The sanitizer build reports the container if it stayed; here the
  // borrowed one survives its adaptor.
  TStringContainer borrowed;
  borrowed.SetItem(1, "mine");
  // The adaptor lives on the heap and frees itself at the last Release, so neither a nor s may be
  // used after the count reaches 0.
  auto *a = new TPLXStringProviderAdaptor(&borrowed, false, false);
  EXPECT_EQ(a->RefCount(), 0);
  IPLXStringProvider *s = a->Intf();
  // AddRef and Release return the new count: 1 and 2 going up, 1 and 0 going down.
  EXPECT_EQ(s->lpVtbl->AddRef(s), 1u);
  EXPECT_EQ(s->lpVtbl->AddRef(s), 2u);
  EXPECT_EQ(s->lpVtbl->Release(s), 1u);
  EXPECT_EQ(s->lpVtbl->Release(s), 0u);
  EXPECT_EQ(borrowed.GetItem(1), "mine");
}

}  // namespace
