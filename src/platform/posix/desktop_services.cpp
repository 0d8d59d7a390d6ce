/*
 * Gives the start-up steps empty bodies, so callers need no platform checks.
 */
#include "platform/desktop_services.h"

namespace vantrel::platform {

void InitCommonControls(std::uint32_t) {}

void RegisterForRestart(std::uint32_t) {}

void EnableControlContainer() {}

void SetRegistryKey(std::string_view) {}

}  // namespace vantrel::platform
