// A reply as the input stream of a scheme response: the reply's JSON text
// (reply_text.h) or its frames (frames.h), produced a chunk at a time as
// WebKit reads it, so that a
// reply of many bytes never exists whole as text. WebKit may read it on a
// thread of its own; only one read runs at a time.
#pragma once

#include <gio/gio.h>

#include "dispatch/page_call.h"

namespace tabulane::shell {

// A new stream (the caller owns the reference) and its length. `framed`
// only for a reply that frames_apply accepts.
GInputStream* reply_input_stream(dispatch::Reply reply, bool framed, gint64* length);

}  // namespace tabulane::shell
