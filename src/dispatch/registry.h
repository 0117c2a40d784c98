// The command registry: every program command, collected from the command
// families. Each tool family registers its own commands in
// src/<family>/<family>_commands.cpp, which defines
//
//   namespace tabulane::<family> {
//   std::span<const dispatch::CommandEntry> command_entries();
//   }
//
// The build writes one small source (cmake/command_families.cmake) that
// declares the command_entries() of every such file and lists them in
// command_families(); the registry reads that list. The list is a plain call
// of each family's function, so the linker keeps every family's object out of
// the static core library: self-registering statics would be dropped there,
// as nothing would refer to their objects. Adding a command therefore touches
// only its family's folder; adding a family adds a folder and its
// *_commands.cpp, which the build finds by itself.
//
// Nothing here names a tool.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "dispatch/page_call.h"

namespace tabulane::dispatch {

// Reads the arguments, runs the handler and answers through the responder
// (barrier.h guards it).
using CommandWrapper = void (*)(const PageCall& call, const Responder& respond);

enum class Runs {
  main,  // to completion on the command thread, one command at a time
  task,  // handed to the worker pool of the chat commands at once
};

struct CommandEntry {
  std::string_view name;
  CommandWrapper wrapper = nullptr;
  Runs runs = Runs::main;
  // The one argument that is a byte array, if any: the transports read its
  // value straight into bytes (call_body.h) instead of a JSON value per byte.
  std::string_view byte_array_key = {};
  // The one argument that is a table of texts (rows of strings), if any:
  // the transports read its plain strings straight into one value
  // (call_body.h) instead of a JSON value per cell.
  std::string_view text_rows_key = {};
};

struct CommandFamily {
  std::string_view name;  // the family's folder
  std::span<const CommandEntry> (*entries)();
};

// Every family, in folder order (written by the build).
std::span<const CommandFamily> command_families();

// The entry of exactly this name (bytes equal, case-sensitive); nullptr when
// no family has it. Two families, or one family twice, registering a name
// is a mistake of the build: the registry reports it on stderr and aborts
// when it is first used.
const CommandEntry* find_command(std::string_view name);

// The registered names, in byte order. (Nothing
// relies on the order of the names; byte order makes the list the same
// whatever order the families are found in.)
const std::vector<std::string_view>& command_names();

// The byte-array argument of the command `name`; empty when it has none or
// the name is unknown.
std::string_view byte_array_key(std::string_view name);
// The text-rows argument of the command `name`, likewise.
std::string_view text_rows_key(std::string_view name);

}  // namespace tabulane::dispatch
