#include "dialogs/server_presets.h"

#include <algorithm>
#include <array>
#include <exception>

#include "config/ini_files.h"
#include "foundation/charsets.h"
#include "foundation/files_paths.h"
#include "foundation/program_resources.h"
#include "foundation/report_except.h"
#include "foundation/text_utils.h"
#include "platform/process.h"
#include "platform/utf.h"

namespace {

constexpr const char *kAliases = ".aliases.";
constexpr const char *kCloud = ".cloud.";

// One preset source in memory. Files are read into a stream so that nothing
// ever writes them back (a source with a duplicate section would otherwise
// count as changed and be rewritten without it).
struct TPresetSource {
  std::unique_ptr<TMemoryStream> Stream;
  std::unique_ptr<TBigIniFile> Ini;
};

std::unique_ptr<TPresetSource> SourceFromText(std::string Text) {
  auto source = std::make_unique<TPresetSource>();
  source->Stream = std::make_unique<TMemoryStream>(std::move(Text));
  source->Ini = TBigIniFile::CreateFromStream(source->Stream.get());
  return source;
}

// The sources in the order of the lookup; what is missing or unreadable is
// left out (and logged when reading it failed).
template <class TVisit>
void ForEachSource(const TServerPresetPlaces &Places, TVisit Visit) {
  std::vector<std::u16string> files;
  if (!Places.WorkDir.empty()) files.push_back(AddBackslash(Places.WorkDir) + u"ServerInfo.INI");
  if (!Places.ProgramDir.empty()) files.push_back(AddBackslash(Places.ProgramDir) + u"Serversinfo/ServerInfo.INI");
  for (const std::u16string &file : files) {
    std::unique_ptr<TPresetSource> source;
    try {
      if (!IsExistingFile(file)) continue;
      std::string data;
      int error = 0;
      if (ReadFileToStrA(file, data, error) != 1) continue;
      source = SourceFromText(std::move(data));
    } catch (const std::exception &e) {
      WriteExLog(u"server_presets", u"reading " + file, &e);
      continue;
    }
    if (Visit(*source->Ini)) return;
  }
  if (Places.BuiltIn) {
    std::unique_ptr<TPresetSource> source;
    try {
      source = SourceFromText(*Places.BuiltIn);
    } catch (const std::exception &e) {
      WriteExLog(u"server_presets", u"reading the built-in presets", &e);
      return;
    }
    Visit(*source->Ini);
  }
}

TmailSrvTLS ParseTLS(const std::string &Value) {
  const std::string v = LowerCaseAsciiA(TrimA(Value));
  if (v == "yes" || v == "tls") return mstTLS;
  if (v == "starttls" || v == "start") return mstStartTLS;
  return mstNone;
}

TMailSrvUserMode ParseUserMode(const std::string &Value) {
  const std::string v = LowerCaseAsciiA(TrimA(Value));
  if (v == "user" || v == "name" || v == "username") return msuName;
  if (v == "email") return msuEmail;
  return msuOther;
}

int PortRow(TMailSrvProto Proto) {
  switch (Proto) {
    case mspPop: return pprPop;
    case mspSmtp: return pprSmtp;
    case mspImap: return pprImap;
    case mspEws: return pprEws;
    case mspMapi: return pprMapi;
  }
  return pprPop;
}

// Every character above 127 becomes a blank, then the name is trimmed.
std::string PresetSectionName(std::string Name) {
  for (char &c : Name)
    if (static_cast<unsigned char>(c) > 127) c = ' ';
  return TrimA(Name);
}

bool IsAsciiUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
char16_t AsciiLower(char16_t c) { return IsAsciiUpper(c) ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool LessIgnoringAsciiCase(const std::u16string &a, const std::u16string &b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return AsciiLower(x) < AsciiLower(y); });
}

}  // namespace

TServerPresetPlaces DefaultServerPresetPlaces() {
  TServerPresetPlaces places;
  places.WorkDir = GetDefaultMailDir();
  places.ProgramDir = Utf8ToUtf16(GetProgramDir());
  places.BuiltIn = FindProgramResource(u"SERVERINFO_INI");
  return places;
}

TPresetAddress SplitPresetAddress(const std::u16string &Address) {
  const std::size_t at = Address.rfind(u'@');
  if (at == std::u16string::npos) return {std::u16string(), Address};
  return {Address.substr(0, at), Address.substr(at + 1)};
}

bool LookupServerInfo(TBigIniFile &Source, const std::u16string &Domain, IPresetPortTable *Ports,
                      std::unique_ptr<TMailServerInfo> &Info) {
  const std::string domain = Utf16ToUtf8(Domain);
  const std::size_t dot = domain.find('.');
  const std::string cloudKey = "*" + (dot == std::string::npos ? domain : domain.substr(dot));
  std::string section = Source.ReadStringA(kCloud, cloudKey, std::string());
  if (section.empty()) section = Source.ReadStringA(kAliases, domain, domain);
  section = PresetSectionName(std::move(section));
  if (section.empty()) return false;

  auto info = std::make_unique<TMailServerInfo>();
  info->Domain = Utf8ToUtf16(section);
  info->UserMode = ParseUserMode(Source.ReadStringA(section, "username", "user"));
  info->MailProto = DecodeUtf8OrAnsi(TrimA(Source.ReadStringA(section, "default", "pop")));
  if (Ports) Ports->ClearPorts();
  static constexpr std::array<std::pair<TMailSrvProto, const char *>, kMailSrvProtoCount> kEntries = {
      {{mspPop, "POP"}, {mspSmtp, "SMTP"}, {mspImap, "IMAP"}, {mspMapi, "MAPI"}, {mspEws, "EWS"}}};
  for (const auto &[proto, key] : kEntries) {
    const std::string k = key;
    TMailSrvProtoHost &host = info->Protocols[proto];
    host.Host = TrimW(Source.ReadUTF8String(section, k, std::u16string()));
    host.Root = Source.ReadUTF8String(section, k + "Root", std::u16string());
    const std::int32_t port = Source.ReadInteger(section, k + "Port", 0);
    host.Port = port > 0 && port <= 65535 ? port : 0;
    host.TLS = ParseTLS(Source.ReadStringA(section, k + "TLS", std::string()));
    if (Ports) Ports->SetPort(PortRow(proto), host.TLS, host.Port);
  }
  const auto &p = info->Protocols;
  Info.reset();
  if (p[mspSmtp].Host.empty() && p[mspEws].Host.empty() && p[mspPop].Host.empty() && p[mspImap].Host.empty())
    return false;
  Info = std::move(info);
  return true;
}

bool FindServerInfo(const std::u16string &Address, const TServerPresetPlaces &Places, IPresetPortTable *Ports,
                    std::unique_ptr<TMailServerInfo> &Info) {
  const std::u16string domain = TrimW(SplitPresetAddress(Address).Domain);
  if (domain.empty()) return false;
  bool found = false;
  ForEachSource(Places, [&](TBigIniFile &Source) {
    try {
      found = LookupServerInfo(Source, domain, Ports, Info);
    } catch (const std::exception &e) {
      WriteExLog(u"server_presets", u"LookupServerInfo", &e);
      found = false;
    }
    return found;
  });
  return found;
}

std::vector<std::u16string> CollectDomains(const TServerPresetPlaces &Places) {
  std::vector<std::u16string> domains;
  ForEachSource(Places, [&](TBigIniFile &Source) {
    const TSectionList &sections = Source.Sections();
    for (int i = 0; i < sections.Count(); ++i) {
      const std::string name = sections.Get(i);
      if (name.empty() || name.front() == '.' || name.find('.') == std::string::npos) continue;
      domains.push_back(DecodeUtf8OrAnsi(name));
    }
    TAnsiStringList keys;
    Source.ReadSection(kAliases, keys);
    for (int i = 0; i < keys.Count(); ++i) {
      const std::string key = TrimA(keys.Get(i));
      if (!key.empty()) domains.push_back(DecodeUtf8OrAnsi(key));
    }
    return false;
  });
  std::stable_sort(domains.begin(), domains.end(), LessIgnoringAsciiCase);
  domains.erase(std::unique(domains.begin(), domains.end(),
                            [](const std::u16string &a, const std::u16string &b) {
                              return !LessIgnoringAsciiCase(a, b) && !LessIgnoringAsciiCase(b, a);
                            }),
                domains.end());
  return domains;
}

TPresetSetup PresetSetupChoice(const TMailServerInfo &Info) {
  std::u16string proto;
  for (char16_t c : TrimW(Info.MailProto)) proto += AsciiLower(c);
  TPresetSetup setup;
  if (proto == u"pop3" || proto == u"pop") setup.Incoming = ppiPop;
  else if (proto == u"imap" || proto == u"imap4") setup.Incoming = ppiImap;
  else if (proto == u"ews") setup.SetupMode = 2;
  else if (proto == u"mapi") setup.SetupMode = 3;
  return setup;
}

std::u16string PresetUserName(const TMailServerInfo &Info, const std::u16string &Address) {
  if (Info.UserMode == msuEmail) return Address;
  return SplitPresetAddress(Address).LocalPart;
}
