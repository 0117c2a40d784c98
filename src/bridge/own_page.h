// The program's own page: the documents of the one origin that the web view
// may show, and whose calls count as the page's. The shell refuses every
// navigation to anything else, so a page from elsewhere never reaches the
// commands, and a call from a view showing anything else is an outside call.
#pragma once

#include <string_view>

namespace tabulane::bridge {

// Whether `uri` is a document of the program's own page: exactly
// "tabulane://localhost/" and whatever path follows. Another host, a port,
// user information or another scheme is not.
bool is_own_page_uri(std::string_view uri);

}  // namespace tabulane::bridge
