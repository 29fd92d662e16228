#pragma once
// The parsed message as plug-ins see it: the structure (TPLXMessageStructure)
// and its parts (TPLXMessagePart) over one TRFCMessage, which a shared
// TMsgContext owns together with its source (a stored message or a plug-in's
// stream), and the tags object of a stored message (TPLXMessageTags).
//
// Each parsed part keeps at most one part object (its PlxIntf, one
// reference), so a part asked for twice gives the same object. While a
// plug-in holds any object of a parsed message, that object holds the
// context; when the last one is released the context frees the parsed
// message, and with it the parts' objects.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plugins/objects/pellam_plx_structure.h"
#include "plugins/plx_objects.h"

class TMailMessage;
class TRFCAddressList;
class TRFCMessage;
class TRFCMessagePart;

// The parsed message of the objects of one structure and where its bytes
// come from: at most one of a stored message (with a use count held on it)
// and a plug-in's stream (with a reference); neither for an empty structure.
class TMsgContext {
public:
  TMsgContext(TMailMessage *AM, IPLXStream *AD, std::unique_ptr<TRFCMessage> ARFCM);
  TMsgContext(const TMsgContext &) = delete;
  TMsgContext &operator=(const TMsgContext &) = delete;
  void AddRef();
  // Frees the context, and the parsed message, at the last reference.
  void Release();

  TRFCMessage *RFCM() const { return fRFCM.get(); }
  TMailMessage *Message() const { return fM; }
  IPLXStream *Stream() const { return fD; }
  // Makes the stored message (or the plug-in's stream) the source in place
  // of the one before.
  void SetMessage(TMailMessage *AM);
  void SetStream(IPLXStream *AD);
  // The whole source, opened anew for one read; nullptr when there is none
  // or it cannot be opened. The read ends with the stream.
  std::unique_ptr<TStream> BeginRead();

  // The contexts alive, for the checks that parsed messages are freed.
  static std::int32_t LiveCount();

private:
  ~TMsgContext();
  std::atomic<std::int32_t> fRefCount{0};
  TMailMessage *fM = nullptr;
  IPLXStream *fD = nullptr;
  std::unique_ptr<TRFCMessage> fRFCM;
};

class TPLXMessagePart : public TPLXStringProviderAdaptor {
public:
  // The object of APart of ARFCM, kept by the part from now on. Container is
  // what the texts read: the part, or for a structure its parsed message.
  TPLXMessagePart(TMsgContext *ACtx, TRFCMessage *ARFCM, TRFCMessagePart *APart, TStringContainer *Container);
  IPLXMessagePartObj *PartIntf() { return reinterpret_cast<IPLXMessagePartObj *>(&fPartIntf); }
  TMsgContext *Context() const { return FCtx; }
  TRFCMessage *ParsedMessage() const { return FRFCM; }
  // Null once the parsed part is gone (the message was reloaded or assigned
  // while the plug-in held this object).
  TRFCMessagePart *Part() const { return FPart; }

  // The part's object through its PlxIntf (made when it has none), without
  // a new reference; null for null.
  static TPLXMessagePart *Of(TMsgContext *Ctx, TRFCMessage *Msg, TRFCMessagePart *P);
  // The object of the nested message's structure, likewise.
  static TPLXMessagePart *StructureOf(TMsgContext *Ctx, TRFCMessage *Msg);

  bool WideValue(std::int32_t ID, std::u16string &Value);
  // Where text ID is read: the object's container, for a structure else its
  // root part; nullptr when neither holds it.
  TStringContainer *TextsOf(std::int32_t ID);
  PLXRESULT SaveContentToStream(IPLXStream *Stream, std::int32_t Offset, std::int32_t Count);
  PLXRESULT SaveDecodedToStream(IPLXStream *Stream);
  // The parsed part went away: the object answers E_FAIL from now on.
  void PartGone();

protected:
  ~TPLXMessagePart() override;
  void *FindInterface(const PLXGUID &IID) override;
  void CountChanged(std::int32_t Count, bool Added) override;

private:
  TPLXInterface<IPLXMessagePartObjVtbl> fPartIntf;
  TMsgContext *FCtx;
  TRFCMessage *FRFCM;
  TRFCMessagePart *FPart;
  bool fHoldsCtx = false;
};

class TPLXMessageStructure : public TPLXMessagePart {
public:
  TPLXMessageStructure(TMsgContext *ACtx, TRFCMessage *ARFCM);
  IPLXMessageStructureObj *StructureIntf() { return reinterpret_cast<IPLXMessageStructureObj *>(&fStructIntf); }
  // The parsed message is the context's own, not one nested in it.
  bool IsTopLevel() const { return ParsedMessage() && ParsedMessage() == Context()->RFCM(); }

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXMessageStructureObjVtbl> fStructIntf;
};

// The tags of a stored message; the record must outlive the object (the
// plug-in keeps the message object it came from).
class TPLXMessageTags : public TPLXObject {
public:
  explicit TPLXMessageTags(TMailMessage *AM);
  IPLXMessageTags *TagsIntf() { return reinterpret_cast<IPLXMessageTags *>(&fTagsIntf); }
  TMailMessage *Message() const { return FM; }
  // Runs the folder's tag action of Keyword with Tags; E_FAIL when the folder has none.
  PLXRESULT ChangeTags(const char16_t *Keyword, const std::u16string &Tags);

protected:
  void *FindInterface(const PLXGUID &IID) override;

private:
  TPLXInterface<IPLXMessageTagsVtbl> fTagsIntf;
  TMailMessage *FM;
};

// A new structure over a parse of the stored message, with the caller's
// reference; null when it cannot be read.
IPLXMessageStructureObj *PLXParseStoredMessage(TMailMessage *M);
// A new empty parsed message without source; S_OK.
PLXRESULT PLXCreateMessageStructure(IPLXMessageStructureObj **Structure);
// The message a plug-in's stream holds, parsed; E_FAIL and null when none.
PLXRESULT PLXGetMessageStructureFromStream(IPLXStream *Stream, IPLXMessageStructureObj **Structure);
// The structure or part object of the program behind an interface; nullptr for others.
TPLXMessagePart *PLXMessagePartOf(IPLXUnknown *Part);

