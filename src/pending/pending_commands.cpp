// The one list of the page's commands whose tools are not built yet. Each
// answers at once with "命令 {} 尚未实现。", reading nothing: the argument
// rules belong to the command's own family, which replaces the entry simply
// by registering the name (a placeholder gives way to any entry of the same
// name, registry.h), so building a command never needs this file. A name
// left here after its family has it changes nothing.
#include "common/text_format.h"
#include "dispatch/registry.h"

namespace tabulane::pending {

namespace {

void not_built(const dispatch::PageCall& call, const dispatch::Responder& respond) {
  respond(dispatch::Reply::failure(format_template("命令 {} 尚未实现。", {call.name})));
}

constexpr dispatch::CommandEntry pending(std::string_view name) {
  return dispatch::CommandEntry{name, &not_built, dispatch::Runs::main, {}, true};
}

const dispatch::CommandEntry kEntries[] = {
    // Key matching
    pending("lookup_preview"),
    pending("lookup_apply"),
    pending("keep_list_preview"),
    pending("keep_list_apply"),
    pending("compare_by_key_columns_command"),
    pending("export_diff_to_excel_command"),
    pending("export_diff_pair_to_excel_command"),
    // Mapping merge
    pending("load_mapping_scheme"),
    pending("save_mapping_scheme"),
    pending("delete_mapping_scheme"),
    pending("list_sources_columns"),
    pending("map_mapping_sources"),
    pending("preview_mapping_merge"),
    pending("apply_mapping_merge"),
    pending("finalize_mapping_apply"),
    // AI assistant
    pending("ai_chat_stream"),
    pending("ai_chat_completion"),
    pending("append_ai_log"),
    pending("save_ai_debug"),
    pending("list_ai_sessions"),
    pending("load_ai_session"),
    pending("save_ai_session"),
    pending("delete_ai_session"),
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::pending
