#include "backup/book_ldif_transfer.h"

#include "foundation/report_except.h"

namespace {

class TNoLdifTransfer : public TBookLdifTransfer {
public:
  bool ExportLDIF(TAddressBook &, const std::vector<TAddressItem *> &, TStream &) override {
    WriteExLog(u"Backup", u"no LDIF export of address books is installed");
    return false;
  }
  bool ImportLDIF(TAddressBook &, TStream &) override {
    WriteExLog(u"Backup", u"no LDIF import of address books is installed");
    return false;
  }
};

std::unique_ptr<TBookLdifTransfer> &Current() {
  static std::unique_ptr<TBookLdifTransfer> t = std::make_unique<TNoLdifTransfer>();
  return t;
}

}  // namespace

TBookLdifTransfer &BookLdifTransfer() { return *Current(); }

void SetBookLdifTransfer(std::unique_ptr<TBookLdifTransfer> Transfer) {
  Current() = Transfer ? std::move(Transfer) : std::make_unique<TNoLdifTransfer>();
}
