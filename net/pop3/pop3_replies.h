#pragma once
// The reading side of a POP3 connection: lines up to CR LF from a byte
// source, bounded in length, and the multi-line answers of LIST, UIDL, TOP
// and RETR with their termination line and dot-stuffing (RFC 1939).

#include <cstdint>
#include <functional>
#include <string>

class TPopReplyReader {
public:
  // Reads up to Len bytes into Buf; 0 or less at the end of the connection.
  using TSource = std::function<std::int64_t(void *Buf, std::int64_t Len)>;
  // Sees every line read (the protocol log).
  using TOnLine = std::function<void(const std::string &Line)>;
  TPopReplyReader(TSource ASource, std::size_t AMaxLine);

  enum TResult { prLine, prEnd, prTooLong };
  // The next line without its CR LF.
  TResult ReadLine(std::string &Line);
  // Whether a further complete line is buffered already (a reply the server
  // sent ahead of being asked).
  bool HasCompleteLine() const;
  // That line, or empty.
  std::string BufferedLine() const;
  // Drops what is buffered (the connection changes to TLS).
  void Reset();

  enum TMultiResult { pmOK, pmBroken, pmTooLong };
  // The lines up to the line ".", each without the leading dot that
  // stuffing added, joined by CR LF; empty lines are dropped unless kept.
  // pmTooLong when the text passes Limit bytes, has more than MaxLines
  // lines or a line longer than MaxLineLength (Out is then empty).
  TMultiResult ReadMultiLine(bool KeepEmpty, std::size_t Limit, std::string &Out,
                             std::size_t MaxLines = static_cast<std::size_t>(-1),
                             std::size_t MaxLineLength = static_cast<std::size_t>(-1));

  TOnLine OnLine;
  bool AtEnd() const { return fEof; }
  // How many reads from the source filled the buffer so far: a caller that
  // times its progress looks at the clock once per read, not once per line.
  std::uint64_t Reads() const { return fReads; }

private:
  TSource fSource;
  std::size_t fMaxLine;
  std::string fBuf;
  std::size_t fPos = 0;
  bool fEof = false;
  std::uint64_t fReads = 0;
};
