// The scheme listings of the kinds of saved scheme that have no family of
// their own yet (template-fill, mapping): the same command over the scheme
// store, taking no argument and answering the kind's summaries, newest
// first. Files are accepted by read_scheme_summary; a kind whose record has
// further required fields lists with its own reader, in its own family (the
// replace schemes: src/replace/).
#include "dispatch/registry.h"
#include "dispatch/reply.h"
#include "storage/scheme_store.h"

namespace tabulane::schemes {

namespace {

using dispatch::PageCall;
using dispatch::Responder;

template <const storage::SchemeKind& kind>
void list_command(const PageCall&, const Responder& respond) {
  dispatch::answer(respond, storage::list_schemes(kind, storage::read_scheme_summary));
}

const dispatch::CommandEntry kEntries[] = {
    {"list_mapping_schemes", &list_command<storage::kMappingSchemes>},
};

}  // namespace

std::span<const dispatch::CommandEntry> command_entries() { return kEntries; }

}  // namespace tabulane::schemes
