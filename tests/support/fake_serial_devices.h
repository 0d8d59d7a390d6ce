#pragma once

#include <vector>

#include "platform/serial_ports.h"

namespace vantrel::test {

// A machine's serial devices as the test says, in place of the system's for the life of the
// object; none unless the test adds some.
class FakeSerialDevices final : public platform::SerialDeviceSource {
public:
    FakeSerialDevices() { platform::InstallSerialDevices(this); }
    ~FakeSerialDevices() override { platform::InstallSerialDevices(nullptr); }
    FakeSerialDevices(const FakeSerialDevices&) = delete;
    FakeSerialDevices& operator=(const FakeSerialDevices&) = delete;

    std::vector<platform::SerialDeviceInfo> devices() override {
        ++calls;
        return set;
    }

    std::vector<platform::SerialDeviceInfo> set;
    int calls = 0;
};

}  // namespace vantrel::test
