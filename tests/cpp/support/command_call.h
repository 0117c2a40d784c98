// One tabulane-call run as a command test reads it: the exit status, the
// printed reply as text, and that text parsed. A success prints its JSON
// reply and a failure its bare message, each with a final line feed; the
// line feed is left out of `text`, and a reply that is not JSON is kept in
// `reply` as a JSON string, so a test compares a message either way.
#pragma once

#include <string>

#include "dispatch/page_call.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

struct CommandCall {
  int status = -1;                   // as ChildRun::status
  tabulane::dispatch::Json reply;    // the reply parsed, or `text` as a JSON string
  std::string text;                  // what it printed, without the last line feed
};

// Makes a CommandCall of a finished run.
inline CommandCall command_call_of(const ChildRun& run) {
  std::string text = run.out;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  CommandCall c{run.status, tabulane::dispatch::Json::parse(text, nullptr, false), text};
  if (c.reply.is_discarded()) c.reply = text;
  return c;
}

// tabulane-call COMMAND with `args` on stdin, the exchange's files and HOME
// in `dir`.
inline CommandCall call_command(const TempDir& dir, const std::string& command, const tabulane::dispatch::Json& args) {
  return command_call_of(run_tabulane_call(command, args.dump(), dir.path, dir.path));
}
