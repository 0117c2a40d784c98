#include "shell/reply_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <optional>

#include "dispatch/reply_text.h"

namespace {

// Reads the reply's text or its frames, whichever the stream was made for.
struct ReplyReader {
  std::optional<tabulane::dispatch::ReplyTextReader> text;
  std::optional<tabulane::dispatch::FramesReader> frames;
  size_t size() const { return text ? text->size() : frames->size(); }
  size_t read(char* out, size_t capacity) { return text ? text->read(out, capacity) : frames->read(out, capacity); }
};

struct ReplyStreamState {
  ReplyStreamState(tabulane::dispatch::Reply reply, bool framed) {
    if (framed) reader.frames.emplace(std::move(reply));
    else reader.text.emplace(std::move(reply));
  }
  ReplyReader reader;
  // Text read ahead for a caller that asked for fewer characters than the
  // reader writes at least.
  char spare[tabulane::dispatch::ReplyTextReader::kMinChunk];
  size_t spare_begin = 0, spare_end = 0;
};

}  // namespace

extern "C" {

struct TabulaneReplyStream {
  GInputStream parent;
  ReplyStreamState* state;
};

struct TabulaneReplyStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(TabulaneReplyStream, tabulane_reply_stream, G_TYPE_INPUT_STREAM)

static gssize tabulane_reply_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                                         GError** error) {
  auto* self = reinterpret_cast<TabulaneReplyStream*>(stream);
  ReplyStreamState& s = *self->state;
  char* out = static_cast<char*>(buffer);
  try {
    gsize written = 0;
    if (s.spare_begin < s.spare_end) {
      written = std::min<gsize>(count, s.spare_end - s.spare_begin);
      std::memcpy(out, s.spare + s.spare_begin, written);
      s.spare_begin += written;
      return gssize(written);
    }
    if (count >= sizeof s.spare) return gssize(s.reader.read(out, count));
    s.spare_begin = 0;
    s.spare_end = s.reader.read(s.spare, sizeof s.spare);
    written = std::min<gsize>(count, s.spare_end);
    std::memcpy(out, s.spare, written);
    s.spare_begin = written;
    return gssize(written);
  } catch (...) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the reply could not be written");
    return -1;
  }
}

static void tabulane_reply_stream_finalize(GObject* object) {
  auto* self = reinterpret_cast<TabulaneReplyStream*>(object);
  delete self->state;
  self->state = nullptr;
  G_OBJECT_CLASS(tabulane_reply_stream_parent_class)->finalize(object);
}

static void tabulane_reply_stream_class_init(TabulaneReplyStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = tabulane_reply_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = tabulane_reply_stream_read;
}

static void tabulane_reply_stream_init(TabulaneReplyStream* self) { self->state = nullptr; }

}  // extern "C"

namespace tabulane::shell {

GInputStream* reply_input_stream(dispatch::Reply reply, bool framed, gint64* length) {
  auto state = std::make_unique<ReplyStreamState>(std::move(reply), framed);
  *length = gint64(state->reader.size());
  auto* stream = static_cast<TabulaneReplyStream*>(g_object_new(tabulane_reply_stream_get_type(), nullptr));
  stream->state = state.release();
  return G_INPUT_STREAM(stream);
}

}  // namespace tabulane::shell
