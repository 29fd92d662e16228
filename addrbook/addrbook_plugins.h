#pragma once
// The plug-in objects of contacts, groups and books. Plug-ins fill the makers
// when they arrive; until then an entry gets no object.

#include <functional>
#include <memory>

class TAddressItem;
class TAddressGroup;
class TAddressBook;

class IPLXAddrBookContact {
public:
  virtual ~IPLXAddrBookContact() = default;
};
class IPLXAddrBookGroup {
public:
  virtual ~IPLXAddrBookGroup() = default;
};
class IPLXAddressBook {
public:
  virtual ~IPLXAddressBook() = default;
};

struct TAddrBookPluginServices {
  std::function<std::shared_ptr<IPLXAddrBookContact>(TAddressItem *)> CreateContactIntf = [](TAddressItem *) {
    return std::shared_ptr<IPLXAddrBookContact>();
  };
  std::function<std::shared_ptr<IPLXAddrBookGroup>(TAddressGroup *)> CreateGroupIntf = [](TAddressGroup *) {
    return std::shared_ptr<IPLXAddrBookGroup>();
  };
  std::function<std::shared_ptr<IPLXAddressBook>(TAddressBook *)> CreateBookIntf = [](TAddressBook *) {
    return std::shared_ptr<IPLXAddressBook>();
  };
};
TAddrBookPluginServices &AddrBookPluginServices();
