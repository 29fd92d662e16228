#pragma once
// Helpers of the tag tree's tests and benchmark: a text dump of a parsed
// document (the tree walked without recursion, each node with its name,
// logical parent and attributes, then the reports), a parse in chunks cut at
// given places, and the decoded HTML parts of message files.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/streams.h"
#include "msgformat/message_parser.h"
#include "msgformat/rfc_message.h"
#include "render/parse/html_tree.h"

namespace render::test {

inline std::string DumpTree(const TDTDparsing &P) {
  std::map<const TDTDtag *, int> Ids;
  std::vector<std::pair<const TDTDtag *, int>> Order;
  std::vector<std::pair<const TDTDtag *, int>> Stack{{P.root, 0}};
  while (!Stack.empty()) {
    auto [N, Depth] = Stack.back();
    Stack.pop_back();
    Ids[N] = static_cast<int>(Order.size());
    Order.push_back({N, Depth});
    for (int i = N->ChildCount() - 1; i >= 0; --i) Stack.push_back({N->Child(i), Depth + 1});
  }
  std::string Out;
  for (auto [N, Depth] : Order) {
    Out += std::string(static_cast<std::size_t>(std::min(Depth, 40)), ' ') + N->TagName();
    if (N->parent) Out += " ^" + std::to_string(Ids[N->parent]);
    for (int i = 0; i < N->ParamCount(); ++i) Out += " [" + N->ParamName(i) + "=" + N->ParamValue(i) + "]";
    Out += "\n";
  }
  Out += "reports:";
  for (int i = 0; i < P.ReportCount(); ++i) {
    auto It = Ids.find(P.ReportNode(i));
    Out += " " + std::to_string(It == Ids.end() ? -1 : It->second) + ":" + std::to_string(P.ReportKind(i));
  }
  return Out + "\n";
}

// Parses Html cut at Cuts (ascending offsets) and ends the document.
inline void ParseInChunks(TDTDparsing &P, std::string_view Html, const std::vector<std::size_t> &Cuts) {
  P.Clear();
  std::size_t From = 0;
  for (std::size_t C : Cuts) {
    if (C <= From || C >= Html.size()) continue;
    P.AddDate(Html.data() + From, static_cast<int>(C - From));
    From = C;
  }
  P.AddDate(Html.data() + From, static_cast<int>(Html.size() - From));
  P.EndLoadCloseTags();
}

// The decoded, non-empty text parts of one subtype ("HTML", "PLAIN") of the
// message files, in file order.
inline std::vector<std::string> TextPartsOf(const std::vector<std::filesystem::path> &Files, const char *SubType) {
  std::vector<std::string> Out;
  for (const auto &F : Files) {
    std::ifstream In(F, std::ios::binary);
    std::stringstream Buf;
    Buf << In.rdbuf();
    TMemoryStream S(Buf.str());
    std::unique_ptr<TRFCMessage> M = ParseRFCMessageFromStream(&S);
    if (!M) continue;
    std::vector<TRFCMessagePart *> Pending{M->Structure()};
    while (!Pending.empty()) {
      TRFCMessagePart *Part = Pending.back();
      Pending.pop_back();
      for (int i = 0; i < Part->PartCount(); ++i) Pending.push_back(Part->GetSubPart(i));
      if (Part->fContentTypeID == mime_hash::TEXT && Part->fContentSubTypeID == HeaderNameHash(SubType)) {
        TMemoryStream Body;
        M->DecodePart(Part, &Body);
        if (!Body.DataString().empty()) Out.push_back(Body.DataString());
      }
    }
  }
  return Out;
}

// The decoded text/html parts of the message files, in file order.
inline std::vector<std::string> HtmlPartsOf(const std::vector<std::filesystem::path> &Files) {
  return TextPartsOf(Files, "HTML");
}

}  // namespace render::test
