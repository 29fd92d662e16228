#pragma once
// The root of the program's class tree: every object that travels in a posted
// window message, sits in an owning list or is freed by someone other than its
// creator derives from TObject, so that it can be destroyed through a base pointer.

class TObject {
public:
  TObject() = default;
  TObject(const TObject &) = default;
  TObject &operator=(const TObject &) = default;
  virtual ~TObject() = default;
};
