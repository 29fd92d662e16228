#pragma once
// What a model object keeps of its plug-in object: a holder with one
// reference, made through the model's PlxIntf, and the kept object found
// again with a new reference. An object that offers Forget is told when
// its model object goes, so that it answers E_FAIL from then on.

#include <memory>

template <class Base, class Obj, class Model>
class TPLXKeptHolder : public Base {
public:
  explicit TPLXKeptHolder(Model *M) : fObject(new Obj(M)) { fObject->AddRef(); }
  ~TPLXKeptHolder() override {
    if constexpr (requires(Obj &O) { O.Forget(); }) fObject->Forget();
    fObject->Release();
  }
  Obj *Object() const { return fObject; }

private:
  Obj *fObject;
};

// The object M's holder keeps, with a new reference; null without one.
template <class Holder, class Model>
auto *PLXKeptObject(Model *M) {
  auto *h = M ? dynamic_cast<Holder *>(M->PlxIntf().get()) : nullptr;
  if (!h) return decltype(h->Object())(nullptr);
  h->Object()->AddRef();
  return h->Object();
}
