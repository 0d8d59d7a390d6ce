#pragma once

#include <vector>

#include "platform/serial_ports.h"

namespace vantrel::test {

// A machine's serial devices as the test says, to hand where the system's list would go;
// none unless the test adds some.
class FakeSerialDevices final : public platform::SerialDeviceSource {
public:

    std::vector<platform::SerialDeviceInfo> devices() override {
        ++calls;
        return set;
    }

    std::vector<platform::SerialDeviceInfo> set;
    int calls = 0;
};

}  // namespace vantrel::test
