#pragma once

#include <stop_token>

namespace vantrel {

// Whether the load running on the calling thread has been asked to stop: by a signal to the
// process, or by whoever owns the load. The load checks it at each of its steps (a block, a
// wait, a read, none longer than a second) and then ends with Aborted.
bool LoadStopRequested();

// Binds the stop token of the load that runs on the calling thread, for the life of the
// object; the token bound before comes back afterwards.
class LoadStopScope {
public:
    explicit LoadStopScope(std::stop_token token);
    ~LoadStopScope();
    LoadStopScope(const LoadStopScope&) = delete;
    LoadStopScope& operator=(const LoadStopScope&) = delete;

private:
    std::stop_token previous_;
};

}  // namespace vantrel
