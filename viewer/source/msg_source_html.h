#pragma once
// The raw text of a message as an HTML document in the colours of the
// message source window: header blocks, boundaries by nesting depth,
// preamble and epilogue, links and message-identifier links. The source
// window prints through it.

#include <string>

#include "viewer/source/src_view_settings.h"

class TStream;
namespace render {
class TViewerCss;
}

// The document for the source (from its start); false when the message
// parser gives no message (Html is then untouched).
bool WriteMsgSourceHtml(TStream &Source, const TSrcViewSettings &Settings, std::string &Html);

// Builds the document and loads it into the viewer; a source the parser does
// not accept leaves the viewer untouched.
void RenderMsgSourceHtml(render::TViewerCss &Viewer, TStream &Source, const TSrcViewSettings &Settings);
