#pragma once
// Bytes as a plug-in stream, and a plug-in's stream read whole: how photos,
// certificates and the stream forms of addresses cross to plug-ins.

#include <cstddef>
#include <string>

#include "plugins/pellam_plx.h"

// A new stream over a copy of Data (read, write, seek) with one reference for the caller.
IPLXStream *NewPLXByteStream(std::string Data);
// Every byte of Stream from its position on (at most Most); false when a
// read fails or the stream holds more.
bool ReadPLXStream(IPLXStream *Stream, std::string &Data, std::size_t Most = std::size_t(64) << 20);
// Writes all of Data; false when the stream takes less.
bool WritePLXStream(IPLXStream *Stream, const std::string &Data);
