#pragma once

#include <string_view>

namespace vantrel::platform {

// What a later copy's request does: restores the visible top-level window titled exactly
// `title` if it is minimised, then raises and activates the application's active modal window,
// or the window itself when none is open. Nothing happens when no window has that title.
void BringWindowForward(std::string_view title);

}  // namespace vantrel::platform
