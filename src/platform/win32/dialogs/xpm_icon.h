#pragma once

#include <windows.h>

#include "dialog/resource_types.h"

// The program's icons, kept as XPM data, as icons of the system.
namespace vantrel::platform {

// The picture of `icon` nearest in size to `size` pixels (a larger one before a smaller), as an
// icon with its transparent pixels masked; null when it cannot be made. The caller destroys it
// with DestroyIcon.
HICON XpmIcon(const dialog::IconResource& icon, int size);

}  // namespace vantrel::platform
