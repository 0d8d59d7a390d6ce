#include "link/load_stop.h"

#include <utility>

namespace vantrel {
namespace {

// One token per thread: each load runs on a thread of its own.
thread_local std::stop_token boundToken;

}  // namespace

bool LoadStopRequested() { return boundToken.stop_requested(); }

LoadStopScope::LoadStopScope(std::stop_token token)
    : previous_(std::exchange(boundToken, std::move(token))) {}

LoadStopScope::~LoadStopScope() { boundToken = std::move(previous_); }

}  // namespace vantrel
