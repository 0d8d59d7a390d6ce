#pragma once

class QKeyEvent;

namespace vantrel::platform {

// The virtual-key code of a key press, as the dialog's key filter takes it: the keys it knows,
// letters and digits as their key caps, anything else 0.
unsigned VirtualKey(const QKeyEvent& event);

}  // namespace vantrel::platform
