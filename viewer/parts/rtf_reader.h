#pragma once
// Our reader of rich text (RTF): it turns an RTF document into an HTML page
// (UTF-8) for the HTML view control. It keeps the text, paragraphs and line
// breaks, bold, italic and underline, the fonts and colours of the font and
// colour tables, \uN characters with their \ucN replacements, \'hh bytes in
// the code page of \ansicpg or of the font's character set, and pictures
// given as PNG or JPEG (\pngblip, \jpegblip) as data URLs. Ignorable (\*)
// and unknown destinations are skipped; a field shows its result and an
// object its result picture or text, so nothing is ever fetched.
// Group depth and \bin lengths are bounded by the data: a document that
// breaks them is refused.

#include <cstddef>
#include <string>

// The deepest nesting of groups the reader follows.
constexpr int kMaxRtfGroupDepth = 1000;
// Pictures larger than this many bytes are left out.
constexpr std::size_t kMaxRtfPictureBytes = 10 * 1024 * 1024;

// Whether Data begins as an RTF document does ("{\rtf", blanks allowed before).
bool LooksLikeRtf(const std::string &Data);

// Html becomes the page of the RTF document Rtf; false with Error (a short
// English text) when the document is refused, Html empty then.
bool RtfToHtml(const std::string &Rtf, std::string &Html, std::string *Error = nullptr);
