#include "platform/console_text.h"

namespace vantrel::platform {

// The terminal takes the UTF-8 bytes as they are.
void UseUnicodeConsole() {}

}  // namespace vantrel::platform
