#include "addrbook/net/carddav_steps.h"

#include "addrbook/net/dav_xml.h"
#include "foundation/messages.h"
#include "foundation/charsets.h"
#include "foundation/text_utils.h"

namespace {

constexpr int kMsgNoPlainPassword = 6652, kMsgCertificateRefused = 6653;

const char *const kXmlDecl = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
const char *const kRootNS = " xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"";
const char *const kXmlType = "text/xml; charset=\"utf-8\"";
const char *const kVCardType = "text/vcard; charset=utf-8";

// Built by appending: GCC 12 reports a false -Warray-bounds in chains of
// string concatenation that start with a literal.
std::string PropfindOf(const std::string &Element, int Indent) {
  std::string s = "<D:propfind";
  s.append(kRootNS).append(">\r\n  <D:prop>\r\n").append(static_cast<std::size_t>(Indent), ' ');
  s.append("<").append(Element).append(" />\r\n  </D:prop>\r\n</D:propfind>");
  return s;
}

// The multistatus element of a reply and its response children that were
// read whole (a reply cut by an XML error keeps those before the error).
std::vector<const TDavElement *> Responses(const TDavDocument &Doc) {
  std::vector<const TDavElement *> out;
  if (!Doc.Root) return out;
  const TDavElement *ms = Doc.Root.get();
  if (!(ms->NS == kDavNS && ms->Name == "multistatus")) ms = ms->Child(kDavNS, "multistatus");
  if (!ms) return out;
  for (const auto &c : ms->Children)
    if (c->NS == kDavNS && c->Name == "response" && c->Closed) out.push_back(c.get());
  return out;
}

// Whether the reply is a multistatus (of no members, maybe).
bool IsMultistatus(const TDavDocument &Doc) {
  if (!Doc.Root) return false;
  const TDavElement *ms = Doc.Root.get();
  return (ms->NS == kDavNS && ms->Name == "multistatus") || ms->Child(kDavNS, "multistatus");
}

const TDavElement *Path(const TDavElement *E, std::initializer_list<const char *> Names, const char *NS = kDavNS) {
  for (const char *n : Names) {
    if (!E) return nullptr;
    E = E->Child(NS, n);
  }
  return E;
}

// A reply whose XML was refused or broke off says so in the log: what was
// read before the fault is used all the same.
void LogXmlFault(const TWebDavLog &Log, const std::string &URL, const TDavDocument &Doc) {
  if (Doc.Complete || !Log) return;
  Log(223, u"The server's reply for " + DecodeUtf8OrAnsi(URL) + u" was read only in part: " +
               DecodeUtf8OrAnsi(Doc.Error));
}

}  // namespace

std::string PropfindBody(const std::string &PropClass, const std::string &PropName) {
  std::string s = kXmlDecl;
  return s.append("\r\n").append(PropfindOf(PropClass + ":" + PropName, 7));
}

std::string EtagsBody() {
  std::string s = kXmlDecl;
  return s.append("\r\n").append(PropfindOf("D:getetag", 4));
}

std::string MultigetBody(const std::vector<std::string> &Hrefs) {
  std::string s = kXmlDecl;
  s.append("\r\n<C:addressbook-multiget").append(kRootNS).append("><D:prop><D:getetag /><C:address-data /></D:prop>");
  for (const std::string &h : Hrefs) s.append("\r\n<D:href>").append(HtmlEscapeAllA(h)).append("</D:href>");
  s.append("\r\n</C:addressbook-multiget>");
  return s;
}

bool TWebDavPutAnswer::Refused() const {
  if (Status < 400 || Status > 499) return false;
  // A login, a proxy's login, a time-out, a stale tag, a lock or too many
  // requests: the same card may pass another time.
  return Status != 401 && Status != 407 && Status != 408 && Status != 412 && Status != 423 && Status != 429;
}

bool TCardDAVSession::StopsOnCertificate(const TWebDavRequest &R) {
  if (!R.CertificateRefused) return false;
  fCancelled = true;
  if (!fToldCertificate.exchange(true) && fLog) fLog(223, GetLngString(kMsgCertificateRefused));
  return true;
}

bool TCardDAVSession::ExecOtherAuth(TWebDavRequest &R) {
  if (fCancelled) return false;
  if (!fOther->AddAuthInfo(R)) {
    fCancelled = true;
    return false;
  }
  ++fSent;
  if (R.Execute(fLog)) return true;
  if (StopsOnCertificate(R)) return false;
  if (WebDavStatus(R) != 401 || fCancelled) return false;
  // One more try with new credentials; a second refusal fails the request only.
  if (!fOther->AuthFailure(R)) {
    fCancelled = true;
    return false;
  }
  ++fSent;
  return R.Execute(fLog);
}

bool TCardDAVSession::ExecRequest(TWebDavRequest &R) {
  if (fOther) return ExecOtherAuth(R);
  for (;;) {
    if (fCancelled) return false;
    std::u16string sentUser, sentPassword;
    {
      std::lock_guard lock(fAuthLock);
      fAuth.AddAuthInfo(R);
      sentUser = fAuth.User();
      sentPassword = fAuth.Password();
    }
    ++fSent;
    if (R.Execute(fLog)) return true;
    if (StopsOnCertificate(R)) return false;
    if (WebDavStatus(R) != 401) return false;
    std::lock_guard lock(fAuthLock);
    if (fCancelled) return false;
    if (!R.Secure() && !fAuth.AllowPlain()) {
      // The password does not go over this connection: a new login would
      // not be sent either, so the user is not asked again and again.
      fCancelled = true;
      if (!fToldPlain.exchange(true) && fLog) fLog(223, GetLngString(kMsgNoPlainPassword));
      return false;
    }
    // Another request asked already while this one was under way: send again with its answer.
    if (fAuth.User() != sentUser || fAuth.Password() != sentPassword) continue;
    std::u16string user = sentUser, password = sentPassword;
    if (!fAsk || !fAsk(user, password)) {
      fCancelled = true;
      return false;
    }
    // The new login holds for this run only; the book keeps its own.
    fAuth.SetUserInfo(user, password);
  }
}

void TCardDAVSession::Options(const std::string &URL) {
  TWebDavRequest r(hrmOPTIONS, URL);
  ExecRequest(r);
}

std::string TCardDAVSession::AbsoluteHref(const TWebDavRequest &R, const std::string &Href) {
  if (Href.rfind("http://", 0) == 0 || Href.rfind("https://", 0) == 0) return Href;
  std::string out = R.ProtocolText() + "://" + R.Host();
  if (R.Port()) out += ":" + R.PortStr();
  return out + (Href.empty() || Href[0] != '/' ? "/" : "") + Href;
}

bool TCardDAVSession::FindProperty(const std::string &URL, const std::string &PropClass, const std::string &PropName,
                                   const std::string &PropValueName, std::vector<TWebDavProfindResult> &Results,
                                   const char *Depth) {
  TWebDavRequest r(hrmPROPFIND, URL);
  // Depth 1: the resource and its members, which is where collections are
  // found. WebDAV knows no depth 2, and servers that hold to it refuse one.
  r.AddHeader("Content-type", kXmlType).AddHeader("Depth", Depth);
  r.AddContent(PropfindBody(PropClass, PropName));
  Results.clear();
  if (!ExecRequest(r) || r.Reply.empty()) return false;
  // An error in the XML keeps the results read before it.
  const TDavDocument doc = ReadDavXml(r.Reply);
  LogXmlFault(fLog, URL, doc);
  for (const TDavElement *resp : Responses(doc)) {
    const TDavElement *href = resp->Child("", "href");
    if (!href) continue;
    TWebDavProfindResult res;
    if (!href->TrimmedText().empty()) res.URI = AbsoluteHref(r, href->TrimmedText());
    const TDavElement *propstat = resp->Child("", "propstat");
    const TDavElement *prop = propstat ? propstat->Child("", "prop") : nullptr;
    const TDavElement *found = nullptr;
    if (prop) {
      found = prop->Child("", PropName);
      // Some servers put the property beside the prop element.
      if (!found && prop->Parent)
        for (const auto &sib : prop->Parent->Children)
          if (sib.get() != prop && sib->Name == PropName) {
            found = sib.get();
            break;
          }
    }
    if (found && !PropValueName.empty()) {
      found = found->Child("", PropValueName);
      res.HasValue = found != nullptr;
    }
    if (found && !found->TrimmedText().empty()) {
      res.Value = found->TrimmedText();
      if (PropValueName == "href") res.Value = AbsoluteHref(r, res.Value);
    }
    if (const TDavElement *status = propstat ? propstat->Child("", "status") : nullptr) res.Status = status->TrimmedText();
    Results.push_back(std::move(res));
  }
  return true;
}

TWebDavEtags TCardDAVSession::ListEtags(const std::string &URL) {
  TWebDavRequest r(hrmPROPFIND, URL);
  r.AddHeader("Depth", "1").AddHeader("Content-type", kXmlType);
  r.AddContent(EtagsBody());
  TWebDavEtags out;
  if (!ExecRequest(r)) {
    if (fLog) fLog(223, u"Could not execute request");
    return out;
  }
  if (r.Reply.empty()) return out;
  const TDavDocument doc = ReadDavXml(r.Reply);
  LogXmlFault(fLog, URL, doc);
  out.Complete = doc.Complete;
  out.Answered = IsMultistatus(doc);
  auto slashEnded = [](std::string P) { return P.empty() || P.back() != '/' ? P + '/' : P; };
  const std::string own = slashEnded(r.RqString());
  for (const TDavElement *resp : Responses(doc)) {
    const TDavElement *href = resp->Child(kDavNS, "href");
    const std::string id = href ? href->TrimmedText() : std::string();
    // The collection answers with its own href too (with a slash at its end
    // when the address had none).
    if (id.empty() || (URL.size() >= id.size() && URL.compare(URL.size() - id.size(), id.size(), id) == 0) ||
        slashEnded(id) == own)
      continue;
    const TDavElement *tag = Path(resp, {"propstat", "prop", "getetag"});
    out.ItemIDs.push_back(id);
    out.ItemETags.push_back(tag ? tag->TrimmedText() : std::string());
  }
  out.Listed = !out.ItemIDs.empty();
  return out;
}

bool TCardDAVSession::Multiget(
    const std::string &URL, const std::vector<std::string> &Hrefs,
    const std::function<void(const std::string &Id, const std::string &Etag, const std::string &VCard)> &OnCard) {
  TWebDavRequest r(hrmREPORT, URL);
  r.AddHeader("Content-type", kXmlType);
  r.AddContent(MultigetBody(Hrefs));
  if (!ExecRequest(r)) return false;
  if (r.Reply.empty()) return true;
  const TDavDocument doc = ReadDavXml(r.Reply);
  if (!doc.Complete) throw EWebDavXml("XML error in the contacts' download: " + doc.Error);
  for (const TDavElement *resp : Responses(doc)) {
    const TDavElement *href = resp->Child(kDavNS, "href");
    const std::string id = href ? href->TrimmedText() : std::string();
    if (id.empty()) continue;
    const TDavElement *prop = Path(resp, {"propstat", "prop"});
    if (!prop) continue;
    const TDavElement *tag = prop->Child(kDavNS, "getetag");
    const TDavElement *data = prop->Child(kCardDavNS, "address-data");
    if (data && OnCard) OnCard(id, tag ? tag->TrimmedText() : std::string(), data->Text);
  }
  return true;
}

namespace {

bool Answered(TWebDavRequest &R, bool OK, TWebDavPutAnswer *Answer) {
  if (Answer) {
    Answer->Etag = OK ? R.fEtag : std::string();
    Answer->Status = R.GotStatusLine ? WebDavStatus(R) : 0;
    Answer->StatusLine = R.StatusLine;
  }
  return OK;
}

}  // namespace

bool TCardDAVSession::PutNew(const std::string &URL, const std::string &Href, const std::string &Card,
                             std::string &Etag, TWebDavPutAnswer *Answer) {
  TWebDavRequest r(hrmPUT, URL);
  r.ChangeRqString(Href);
  r.AddHeader("Content-type", kVCardType).AddHeader("If-None-Match", "*");
  r.AddContent(Card);
  if (!Answered(r, ExecRequest(r), Answer)) return false;
  Etag = r.fEtag;
  return true;
}

bool TCardDAVSession::PostNew(const std::string &URL, const std::string &Card, std::string &Location,
                              std::string &Etag) {
  TWebDavRequest r(hrmPOST, URL);
  r.AddHeader("Content-type", kVCardType);
  r.AddContent(Card);
  if (!ExecRequest(r) || r.fLocation.empty()) return false;
  // The listings name members by path: so is the contact's href kept.
  Location = r.fLocation.rfind("http", 0) == 0 ? TWebDavRequest(hrmGET, r.fLocation).RqString() : r.fLocation;
  Etag = r.fEtag;
  return true;
}

bool TCardDAVSession::PutChange(const std::string &URL, const std::string &Href, const std::string &Etag,
                                const std::string &Card, TWebDavPutAnswer *Answer) {
  TWebDavRequest r(hrmPUT, URL);
  r.ChangeRqString(Href);
  r.AddHeader("Content-type", kVCardType).AddHeader("If-Match", Etag);
  r.AddContent(Card);
  return Answered(r, ExecRequest(r), Answer);
}

bool TCardDAVSession::Delete(const std::string &URL, const std::string &Href) {
  TWebDavRequest r(hrmDELETE, URL);
  r.ChangeRqString(Href);
  return ExecRequest(r);
}
