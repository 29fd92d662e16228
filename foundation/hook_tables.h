#pragma once

// Hook tables: structs of std::function slots that a lower folder declares and
// a higher one fills at start-up. Each table registers itself here when its
// accessor is defined with PL_HOOK_TABLE, so that the start-up test lists every
// slot still at its default without a hand-written list of tables, and the
// first call of a slot that nobody filled writes one line to the exception log.
//
// The slots of a table are found from the struct itself (an aggregate of
// std::function members, other members are skipped), with their names taken
// from the compiler's spelling of a pointer to each member.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

// One slot of a registered table ("Table.Slot") and whether it still holds
// the default its table's member initialiser put there.
struct THookSlotState {
  std::string Name;
  bool AtDefault;
};

// Every slot of every registered table, table by table in registration order.
std::vector<THookSlotState> RegisteredHookSlots();

// Writes the line that tells that a slot nobody filled was called ("Table.Slot").
void LogUnfilledHookCall(std::string_view Slot);

// The one lasting copy of a slot's name ("Table.Slot"): every wrapped default
// of that slot, in every copy or reset of its table, points at it.
const std::string &HookSlotName(std::string_view Name);

// Adds a table: Probe appends the state of each of its slots.
void RegisterHookTable(std::function<void(std::vector<THookSlotState> &)> Probe);

namespace hook_tables {

// Converts to anything: counts the members of an aggregate.
struct TAnyField {
  template <class U>
  operator U() const;
};

template <class T, class... A>
constexpr std::size_t AggregateFieldCount(A... a) {
  if constexpr (requires { T{a..., TAnyField{}}; })
    return AggregateFieldCount<T>(a..., TAnyField{});
  else
    return sizeof...(A);
}

// A table with a constructor of its own must hold std::function slots only:
// its slots are then counted by its size.
template <class T>
constexpr std::size_t FieldCount() {
  if constexpr (std::is_aggregate_v<T>) {
    return AggregateFieldCount<T>();
  } else {
    static_assert(sizeof(T) % sizeof(std::function<void()>) == 0,
                  "a hook table with a constructor holds std::function slots only");
    return sizeof(T) / sizeof(std::function<void()>);
  }
}

template <std::size_t N, class T> constexpr auto TieFields(T &t) {
  if constexpr (N == 1) {
    auto &[m0] = t;
    return std::tie(m0);
  } else if constexpr (N == 2) {
    auto &[m0, m1] = t;
    return std::tie(m0, m1);
  } else if constexpr (N == 3) {
    auto &[m0, m1, m2] = t;
    return std::tie(m0, m1, m2);
  } else if constexpr (N == 4) {
    auto &[m0, m1, m2, m3] = t;
    return std::tie(m0, m1, m2, m3);
  } else if constexpr (N == 5) {
    auto &[m0, m1, m2, m3, m4] = t;
    return std::tie(m0, m1, m2, m3, m4);
  } else if constexpr (N == 6) {
    auto &[m0, m1, m2, m3, m4, m5] = t;
    return std::tie(m0, m1, m2, m3, m4, m5);
  } else if constexpr (N == 7) {
    auto &[m0, m1, m2, m3, m4, m5, m6] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6);
  } else if constexpr (N == 8) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7);
  } else if constexpr (N == 9) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8);
  } else if constexpr (N == 10) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9);
  } else if constexpr (N == 11) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10);
  } else if constexpr (N == 12) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11);
  } else if constexpr (N == 13) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12);
  } else if constexpr (N == 14) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13);
  } else if constexpr (N == 15) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14);
  } else if constexpr (N == 16) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15);
  } else if constexpr (N == 17) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16);
  } else if constexpr (N == 18) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17);
  } else if constexpr (N == 19) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18);
  } else if constexpr (N == 20) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19);
  } else if constexpr (N == 21) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20);
  } else if constexpr (N == 22) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21);
  } else if constexpr (N == 23) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22);
  } else if constexpr (N == 24) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23);
  } else if constexpr (N == 25) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24);
  } else if constexpr (N == 26) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25);
  } else if constexpr (N == 27) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26);
  } else if constexpr (N == 28) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27);
  } else if constexpr (N == 29) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28);
  } else if constexpr (N == 30) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29);
  } else if constexpr (N == 31) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30);
  } else if constexpr (N == 32) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31);
  } else if constexpr (N == 33) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32);
  } else if constexpr (N == 34) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33);
  } else if constexpr (N == 35) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34);
  } else if constexpr (N == 36) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35);
  } else if constexpr (N == 37) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36);
  } else if constexpr (N == 38) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37);
  } else if constexpr (N == 39) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38);
  } else if constexpr (N == 40) {
    auto &[m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39] = t;
    return std::tie(m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15, m16, m17, m18, m19, m20, m21, m22, m23, m24, m25, m26, m27, m28, m29, m30, m31, m32, m33, m34, m35, m36, m37, m38, m39);
  } else {
    static_assert(N <= 40, "a hook table holds more slots than TieFields spells out");
    return std::tie();
  }
}

// Never defined: only the addresses of its members are taken, at compile time.
template <class T>
struct TFieldHolder {
  T Value;
};
template <class T>
extern const TFieldHolder<T> kFieldHolder;

template <auto Member>
constexpr std::string_view SpelledMember() {
  return __PRETTY_FUNCTION__;
}

// "...(& kFieldHolder<T>.TFieldHolder<T>::Value.T::Name)..." gives "Name".
inline std::string_view MemberName(std::string_view Spelled) {
  const std::size_t open = Spelled.find("(&");
  const std::size_t close = Spelled.find(')', open);
  const std::string_view inner = Spelled.substr(open, close - open);
  const std::size_t sep = inner.rfind("::");
  const std::size_t dot = inner.rfind('.');
  const std::size_t from = (sep == std::string_view::npos ? dot : std::max(sep + 1, dot)) + 1;
  return inner.substr(from);
}

template <class T, std::size_t I>
std::string_view FieldName() {
#if defined(__clang__)
  // Clang (14) takes no member of an object as a template argument: there a
  // slot is named by its place in the table.
  static const std::string name = "#" + std::to_string(I);
  return name;
#else
  constexpr std::size_t n = FieldCount<T>();
  return MemberName(SpelledMember<&std::get<I>(TieFields<n>(kFieldHolder<T>.Value))>());
#endif
}

template <class F>
struct IsFunction : std::false_type {};
template <class Sig>
struct IsFunction<std::function<Sig>> : std::true_type {};

// The default of a slot that nobody filled: logs its first call, then does
// what the table's default does.
template <class Sig>
struct TUnfilledHook;
template <class R, class... A>
struct TUnfilledHook<R(A...)> {
  std::function<R(A...)> Default;
  const std::string *Slot = nullptr;  // kept by HookSlotName
  std::shared_ptr<std::atomic<bool>> Logged = std::make_shared<std::atomic<bool>>(false);
  R operator()(A... a) const {
    if (!Logged->exchange(true)) LogUnfilledHookCall(*Slot);
    return Default(std::forward<A>(a)...);
  }
};

template <class Sig>
bool HoldsDefault(const std::function<Sig> &Live, const std::function<Sig> &Fresh) {
  return Live.target_type() == typeid(TUnfilledHook<Sig>) || Live.target_type() == Fresh.target_type();
}

template <class Sig>
std::function<Sig> MakeUnfilled(std::function<Sig> Default, std::string_view Slot) {
  return TUnfilledHook<Sig>{std::move(Default), &HookSlotName(Slot)};
}

template <class T, std::size_t... I>
void WrapDefaults(T &Table, const char *TableName, std::index_sequence<I...>) {
  auto fields = TieFields<sizeof...(I)>(Table);
  auto wrap = [&](auto &slot, std::string_view name) {
    if constexpr (IsFunction<std::remove_reference_t<decltype(slot)>>::value) {
      // An empty slot stays empty: its callers test it before they call.
      if (slot) slot = MakeUnfilled(std::move(slot), std::string(TableName) + "." + std::string(name));
    }
  };
  (wrap(std::get<I>(fields), FieldName<T, I>()), ...);
}

template <class T, std::size_t... I>
void ProbeSlots(const T &Live, const char *TableName, std::vector<THookSlotState> &Out, std::index_sequence<I...>) {
  const T fresh{};
  auto live = TieFields<sizeof...(I)>(Live);
  auto defaults = TieFields<sizeof...(I)>(fresh);
  auto probe = [&](const auto &slot, const auto &fresh_slot, std::string_view name) {
    if constexpr (IsFunction<std::remove_cvref_t<decltype(slot)>>::value)
      Out.push_back({std::string(TableName) + "." + std::string(name), HoldsDefault(slot, fresh_slot)});
  };
  (probe(std::get<I>(live), std::get<I>(defaults), FieldName<T, I>()), ...);
}

// The name a table of type T was registered under (nullptr before).
template <class T>
const char *&TableNameOf() {
  static const char *name = nullptr;
  return name;
}

// A new table of defaults whose slots log their first call, registered under
// TableName with Accessor giving the live table.
template <class T>
T RegisteredTable(const char *TableName, T &(*Accessor)()) {
  constexpr std::size_t n = FieldCount<T>();
  TableNameOf<T>() = TableName;
  T table{};
  WrapDefaults(table, TableName, std::make_index_sequence<n>());
  RegisterHookTable([TableName, Accessor](std::vector<THookSlotState> &Out) {
    ProbeSlots(Accessor(), TableName, Out, std::make_index_sequence<n>());
  });
  return table;
}


// RegisteredTable with the slots that Given fills in its own initialiser
// taken over: a slot that Given leaves at its member default keeps the
// logging default, one that Given sets (or empties) holds Given's.
template <class T>
T RegisteredTableOver(const char *TableName, T &(*Accessor)(), T Given) {
  constexpr std::size_t n = FieldCount<T>();
  T table = RegisteredTable<T>(TableName, Accessor);
  const T fresh{};
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto live = TieFields<n>(table);
    auto given = TieFields<n>(Given);
    auto defaults = TieFields<n>(fresh);
    auto take = [](auto &slot, auto &mine, const auto &fresh_slot) {
      if constexpr (IsFunction<std::remove_cvref_t<decltype(slot)>>::value) {
        if (mine.target_type() != fresh_slot.target_type() || !mine) slot = std::move(mine);
      } else {
        slot = std::move(mine);
      }
    };
    (take(std::get<I>(live), std::get<I>(given), std::get<I>(defaults)), ...);
  }(std::make_index_sequence<n>());
  return table;
}

}  // namespace hook_tables

// Puts the defaults back into a registered table, as they were when it was
// made: a slot called afterwards without a new filler is still reported as
// unfilled. With Slots, only those slots go back to their defaults. (An
// assignment of T() would leave silent defaults behind.)
template <class T, class... S>
void ResetHookTable(T &Table, S T::*...Slots) {
  T fresh{};
  if (const char *name = hook_tables::TableNameOf<T>())
    hook_tables::WrapDefaults(fresh, name, std::make_index_sequence<hook_tables::FieldCount<T>()>());
  if constexpr (sizeof...(Slots) == 0)
    Table = std::move(fresh);
  else
    ((Table.*Slots = std::move(fresh.*Slots)), ...);
}

// Defines the accessor of a hook table: the table is never freed, so that
// threads ending late still find it, and registers itself while the program's statics are made (the
// accessor's unit is linked wherever the table is used, so the registration
// comes with it from any static library).
#define PL_HOOK_TABLE(Type, Accessor)                                                      \
  Type &Accessor() {                                                                       \
    static Type *table = new Type(hook_tables::RegisteredTable<Type>(#Accessor, &Accessor)); \
    return *table;                                                                         \
  }                                                                                        \
  PL_REGISTER_HOOK_TABLE(Accessor)

// Makes the table of Accessor while the program's statics are made, for an
// accessor that builds its table with hook_tables::RegisteredTable itself.
#define PL_REGISTER_HOOK_TABLE(Accessor) \
  namespace {                            \
  [[maybe_unused]] const bool Accessor##IsRegistered = (Accessor(), true); \
  }
