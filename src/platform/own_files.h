#pragma once
// The regular files of the running user in an open folder: what the file
// layer and the staged outputs look through when they clear the temporaries
// a killed run left behind.
#include <functional>
#include <string>
#include <string_view>

namespace tabulane::platform {

// Calls `act` with each name in the folder `folder` (an open descriptor) that
// `matches` accepts and that names, without following a link, a regular file
// owned by this user. The folder is looked at before anything is opened, since
// opening a device can have effects of its own. A folder that cannot be
// listed calls nothing.
void for_each_own_file(int folder, const std::function<bool(std::string_view)>& matches,
                       const std::function<void(const std::string&)>& act);

}  // namespace tabulane::platform
