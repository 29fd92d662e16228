#pragma once
// Adding the senders or recipients of messages to the address book and
// removing them again, from a list pane. One message's addresses are offered
// one by one in the address editor, the next message's once the user
// accepted; many addresses go to the mass-add window. The address book and
// its windows fill the hooks below when they start; until then adding opens
// nothing and removing finds nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/engine/msg_source.h"
#include "foundation/string_container.h"

class TMailMessage;
class TMsgListPane;
class TUser;

// What the address editor tells its callback object when the user accepts:
// the book it stored the entry in and the handles of the groups ticked.
struct TAddressEditorResult {
  void *Book = nullptr;
  std::vector<std::intptr_t> Groups;
};

// The address book's callback object for adding addresses.
class TAddAddressCtrl {
public:
  virtual ~TAddAddressCtrl() = default;
  // Expires with the object: an editor that answers later asks it first.
  std::weak_ptr<void> Life() const { return fLife; }
  // Whether the address book frees the object itself.
  virtual bool AutoKill() { return false; }
  // Sender: the address editor's result, nullptr for another window.
  virtual void OnOK(TAddressEditorResult *Sender) { (void)Sender; }
  virtual void OnCancel(TAddressEditorResult *Sender) { (void)Sender; }
  // Adds what the caller knows of the address to the editor's new entry AI
  // (a contact of the address book; certificates).
  virtual void FillAddressItem(TObject *AI) { (void)AI; }

private:
  std::shared_ptr<int> fLife = std::make_shared<int>(0);
};

// Refreshes the current account's address views after an interactive add.
class TAddrAddRefreshCtrl : public TAddAddressCtrl {
public:
  explicit TAddrAddRefreshCtrl(TUser *AUser) : User(AUser) {}
  TUser *User;
};

class TMailFolder;

// One distinct address of the mass-add window: its display name (the first
// message's that gives one, empty when none does) and, for senders, the
// first message with an S/MIME signature that carries it.
struct TMassAddress {
  std::u16string Name, Address;
  bool Signed = false;
  std::int32_t SignedIdx = 0;
  std::uint32_t SignedUID = 0;
  TMailFolder *SignedFolder = nullptr;
};

// The addresses of messages for the mass-add window: the senders (From,
// Reply-To, Sender) or the recipients (To, CC, BCC), each address once.
// Messages without a folder give none.
class TABMassAdder {
public:
  void Collect(const std::vector<TMailMessage *> &Msgs, bool Rcpts);
  std::size_t Count() const { return Addresses.size(); }
  std::vector<std::u16string> Addresses;  // "Name <address>" or the address alone
  std::vector<TMassAddress> Entries;      // parallel to Addresses
  std::vector<TMailMessage *> Messages;
  TUser *User = nullptr;                  // the account of the first message with a folder
  bool Rcpts = false;
};

struct TMsgListAddressBookHooks {
  // The address editor ("Edit Address Entry") for the text, with Ctrl told
  // of the outcome; Book and Groups ("+"-joined handles) preselected.
  std::function<void(const std::u16string &NameAddr, TAddAddressCtrl *Ctrl, void *Book, const std::u16string &Groups)>
      AddAddressInteractiveEx = [](const std::u16string &, TAddAddressCtrl *, void *, const std::u16string &) {};
  // The "Add multiple addresses to Address Book" window.
  std::function<void(TABMassAdder &Adder)> ShowMassAdder = [](TABMassAdder &) {};
  // Deletes the entries with the address from the account's address book; the number deleted.
  std::function<int(TUser *U, const std::u16string &Address)> DeleteAddress = [](TUser *, const std::u16string &) {
    return 0;
  };
  // Adds the certificates of a signed message's signers to the address
  // editor's new entry AI (U: the account whose certificates come along).
  std::function<void(const std::vector<TSignerCertificate> &Certs, TObject *AI, TUser *U)>
      AddSignerCertsToAddressItem = [](const std::vector<TSignerCertificate> &, TObject *, TUser *) {};
};
TMsgListAddressBookHooks &MsgListAddressBookHooks();

// Walks messages and offers their addresses to the address editor, message by message.
class TMsgCtlAddCtrl : public TAddAddressCtrl {
public:
  TMsgCtlAddCtrl(TMsgListPane *AOwner, std::vector<TMailMessage *> Msgs, TUser *AUser);
  ~TMsgCtlAddCtrl() override;
  void OnOK(TAddressEditorResult *Sender) override;
  void OnCancel(TAddressEditorResult *Sender) override;
  // The next message of the list becomes the current one and its addresses are offered.
  void NextMessage();
  bool Finished() const { return fMsgIndex >= static_cast<int>(fMsgs.size()); }

  std::vector<TMailMessage *> fMsgs;  // copies, one use each
  int fMsgIndex = 0;
  bool fCanceled = false;
  bool fAddAll = false;
  TMailMessage *fCurMsg = nullptr;
  // The current message's address list: 1 From, 2 Reply-To, 3 To, 4 CC, 5 BCC.
  TStringContainer fCurAddr;
  TUser *fCurUser = nullptr;
  std::uint32_t fCurXlat = 0;
  TMsgListPane *fOwner = nullptr;
  void *fAddAB = nullptr;
  std::u16string fAddGroups;
  bool fAsk = false;

protected:
  // The entries of fCurAddr this class offers.
  virtual std::vector<std::int32_t> AddressEntries() const = 0;
  void AddAddresses(const std::vector<std::int32_t> &Entries);
  void AddOne(std::u16string Name, const std::u16string &Address);
};

class TMsgCtlAddSendersCtrl : public TMsgCtlAddCtrl {
public:
  using TMsgCtlAddCtrl::TMsgCtlAddCtrl;
  // A signed message's content is loaded and its signers' certificates go into the entry.
  void FillAddressItem(TObject *AI) override;

protected:
  std::vector<std::int32_t> AddressEntries() const override { return {1, 2}; }
};

class TMsgCtlAddRcptsCtrl : public TMsgCtlAddCtrl {
public:
  using TMsgCtlAddCtrl::TMsgCtlAddCtrl;

protected:
  std::vector<std::int32_t> AddressEntries() const override { return {3, 4, 5}; }
};

// Adds ForceStr, or the senders (recipients with Rcpts) of MsgList or the selection.
void AddSenders(TMsgListPane &P, bool Rcpts, const std::vector<TMailMessage *> *MsgList,
                const std::u16string &ForceStr = {});
// Removes the senders' (recipients') addresses of MsgList or the selection from the address book.
void DelSenders(TMsgListPane &P, bool Rcpts, const std::vector<TMailMessage *> *MsgList);
// The viewer's command: S into the address book.
void VFCmdSaveToAddrBook(TMsgListPane &P, const std::u16string &S);

// The walk the pane runs now (one per pane; a new walk replaces it).
TMsgCtlAddCtrl *PaneAddressWalk(TMsgListPane &P);
void EndPaneAddressWalks(TMsgListPane &P);
