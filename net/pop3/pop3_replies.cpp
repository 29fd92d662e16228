/*
 * Cuts a byte stream into CR LF lines and joins them into multi-line answers. Unread bytes stay in
 * fBuf from fPos on between calls, so a line sent ahead is kept for the next read; ReadMultiLine
 * takes its input through ReadLine and inherits its line bound.
 */
#include "net/pop3/pop3_replies.h"

TPopReplyReader::TPopReplyReader(TSource ASource, std::size_t AMaxLine)
    : fSource(std::move(ASource)), fMaxLine(AMaxLine) {}

TPopReplyReader::TResult TPopReplyReader::ReadLine(std::string &Line) {
  Line.clear();
  for (;;) {
    const std::size_t E = fBuf.find("\r\n", fPos);
    if (E != std::string::npos) {
      if (E - fPos > fMaxLine) return prTooLong;
      Line.assign(fBuf, fPos, E - fPos);
      fPos = E + 2;
      // Consumed bytes are dropped only past 64 KiB, so short lines do not shift the buffer each
      // time.
      if (fPos > 65536) {
        fBuf.erase(0, fPos);
        fPos = 0;
      }
      if (OnLine) OnLine(Line);
      return prLine;
    }
    // Keeps a line whose CR LF never comes from growing the buffer endlessly.
    if (fBuf.size() - fPos > fMaxLine) return prTooLong;
    if (fEof || !fSource) return prEnd;
    char Buf[65536];
    const std::int64_t N = fSource(Buf, sizeof Buf);
    ++fReads;
    if (N <= 0) {
      fEof = true;
      return prEnd;
    }
    fBuf.append(Buf, static_cast<std::size_t>(N));
  }
}

bool TPopReplyReader::HasCompleteLine() const { return fBuf.find("\r\n", fPos) != std::string::npos; }

std::string TPopReplyReader::BufferedLine() const {
  const std::size_t E = fBuf.find("\r\n", fPos);
  return E == std::string::npos ? std::string() : fBuf.substr(fPos, E - fPos);
}

// fEof stays set: once the source has ended, ReadLine still returns prEnd.
void TPopReplyReader::Reset() {
  fBuf.clear();
  fPos = 0;
}

TPopReplyReader::TMultiResult TPopReplyReader::ReadMultiLine(bool KeepEmpty, std::size_t Limit, std::string &Out,
                                                             std::size_t MaxLines, std::size_t MaxLineLength) {
  Out.clear();
  std::string Line;
  std::size_t Lines = 0;
  for (;;) {
    const TResult R = ReadLine(Line);
    if (R != prLine) {
      Out.clear();
      return R == prTooLong ? pmTooLong : pmBroken;
    }
    // Tested before unstuffing, so a sent ".." becomes the text line "." and ends nothing.
    if (Line == ".") return pmOK;
    if (Line.empty() && !KeepEmpty) continue;
    if (!Line.empty() && Line[0] == '.') Line.erase(0, 1);
    if (Line.size() > MaxLineLength || ++Lines > MaxLines) {
      Out.clear();
      return pmTooLong;
    }
    if (!Out.empty()) Out += "\r\n";
    Out += Line;
    if (Out.size() > Limit) {
      Out.clear();
      return pmTooLong;
    }
  }
}
