#pragma once
// The Maildir beside which the search benchmarks time notmuch: its message
// files and the notmuch configuration that indexes it (new messages tagged
// unread, the Maildir flags synchronised with the tags).

#include <fstream>
#include <string>

namespace bench {

// Writes Data as the whole file Path; false when it cannot.
inline bool WriteWholeFile(const std::string &Path, const std::string &Data) {
  std::ofstream f(Path, std::ios::binary);
  f << Data;
  return static_cast<bool>(f);
}

// The configuration file ConfigPath of notmuch for the Maildir MailRoot.
inline bool WriteNotmuchConfig(const std::string &ConfigPath, const std::string &MailRoot) {
  return WriteWholeFile(ConfigPath, "[database]\npath=" + MailRoot +
                                        "\n[user]\nname=Bench\nprimary_email=bench@example.org\n[new]\ntags=unread;\n"
                                        "[maildir]\nsynchronize_flags=true\n");
}

}  // namespace bench
