// The COM ports of a Windows machine: the system numbers them itself. The ports come from the
// registry's list of serial ports (HARDWARE\DEVICEMAP\SERIALCOMM: kernel device -> "COMn",
// every port whose driver runs, Wine's mapped ports too) and from SetupAPI's Ports class, which
// adds what the adapter is (friendly name, maker, driver service, USB ids). Every text is read
// with the wide calls, so that a name in any language arrives whole, and is kept as the program
// shows it (UTF-8, control characters as '?'): a driver's or an adapter's name cannot move the
// cursor or retitle the terminal of --list-ports, the port list or a record.
#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/printable_text.h"
#include "platform/serial_ports.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string PortName(unsigned number) { return "COM" + std::to_string(number); }

// A text of the system as the program keeps it: UTF-8, and printable. `size` counts the
// characters of `text` that are filled in; the text ends at the first null among them.
std::string Shown(const wchar_t* text, std::size_t size) {
    return Printable(Utf8(std::wstring_view(text, ::wcsnlen(text, size))));
}

// A text value of a registry key; empty when it is not there or no text.
std::string TextValue(HKEY key, const wchar_t* name) {
    wchar_t value[256] = {};
    DWORD type = 0;
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return "";
    }
    return Shown(value, size / sizeof(wchar_t));
}

// A text property of a device; for a list of texts its first.
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    wchar_t value[512] = {};
    DWORD size = 0;
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                             reinterpret_cast<BYTE*>(value),
                                             sizeof value - 2 * sizeof(wchar_t), &size)) {
        return "";
    }
    return Shown(value, size / sizeof(wchar_t));
}

// The four hex digits after `tag` in a hardware id ("USB\VID_0403&PID_6001"), lower case.
std::string IdPart(const std::string& hardwareId, const std::string& tag) {
    const auto at = hardwareId.find(tag);
    if (at == std::string::npos || at + tag.size() + 4 > hardwareId.size()) return "";
    std::string digits = hardwareId.substr(at + tag.size(), 4);
    if (!std::all_of(digits.begin(), digits.end(),
                     [](unsigned char c) { return std::isxdigit(c); }))
        return "";
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return digits;
}

// The serial number in a USB device's instance id ("USB\VID_0403&PID_6001\A12345"); an id
// that the system made up for a device without one holds an '&' and is none.
std::string UsbSerialNumber(const std::string& instanceId) {
    if (!instanceId.starts_with("USB\\")) return "";
    const auto last = instanceId.rfind('\\');
    std::string serial = instanceId.substr(last + 1);
    return serial.find('&') == std::string::npos ? serial : "";
}

// A friendly name without the port's own name that Windows appends ("USB Serial Port (COM7)").
std::string WithoutComName(std::string name, unsigned number) {
    const std::string suffix = " (" + PortName(number) + ")";
    if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    return name;
}

// The kernel device behind a COM name ("\Device\Serial0"); the name opened when it has none.
fs::path KernelDevice(unsigned number) {
    wchar_t target[1024] = {};
    const DWORD length = ::QueryDosDeviceW(Utf16(PortName(number)).c_str(), target,
                                           static_cast<DWORD>(std::size(target)));
    if (length == 0 || target[0] == L'\0') return "\\\\.\\" + PortName(number);
    return PathOfText(Shown(target, length));
}

class SystemPorts final : public SerialDeviceSource {
public:
    std::vector<SerialDeviceInfo> devices() override {
        std::map<unsigned, SerialDeviceInfo> ports;
        listed(ports);
        described(ports);
        std::vector<SerialDeviceInfo> found;
        for (auto& [number, info] : ports) found.push_back(std::move(info));
        return found;
    }

private:
    // The registry's list: every port whose driver runs.
    static void listed(std::map<unsigned, SerialDeviceInfo>& ports) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        for (DWORD index = 0;; ++index) {
            wchar_t device[256] = {};
            wchar_t name[64] = {};
            DWORD deviceLength = static_cast<DWORD>(std::size(device));
            DWORD nameSize = sizeof name - sizeof(wchar_t);
            DWORD type = 0;
            const LONG result = ::RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                                                reinterpret_cast<BYTE*>(name), &nameSize);
            if (result == ERROR_NO_MORE_ITEMS) break;
            if (result != ERROR_SUCCESS || type != REG_SZ) continue;
            auto number = ComNumber(Shown(name, nameSize / sizeof(wchar_t)));
            if (!number) continue;
            SerialDeviceInfo info;
            info.device = PathOfText(Shown(device, deviceLength));
            info.comNumber = number;
            ports.emplace(*number, std::move(info));
        }
        ::RegCloseKey(key);
    }

    // What SetupAPI tells of each COM port present (the Ports class holds printer ports too).
    static void described(std::map<unsigned, SerialDeviceInfo>& ports) {
        HDEVINFO set =
            ::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
        if (set == INVALID_HANDLE_VALUE) return;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device); ++index) {
            HKEY key =
                ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            if (key == INVALID_HANDLE_VALUE) continue;
            const std::string portName = TextValue(key, L"PortName");
            ::RegCloseKey(key);
            auto number = ComNumber(portName);
            if (!number) continue;
            auto [entry, added] = ports.try_emplace(*number);
            SerialDeviceInfo& info = entry->second;
            if (added) {
                info.device = KernelDevice(*number);
                info.comNumber = number;
            }
            info.product = WithoutComName(Property(set, device, SPDRP_FRIENDLYNAME), *number);
            info.manufacturer = Property(set, device, SPDRP_MFG);
            info.driver = Property(set, device, SPDRP_SERVICE);
            const std::string hardwareId = Property(set, device, SPDRP_HARDWAREID);
            const std::string vendor = IdPart(hardwareId, "VID_");
            const std::string product = IdPart(hardwareId, "PID_");
            if (!vendor.empty() && !product.empty()) info.usbId = vendor + ":" + product;
            wchar_t instanceId[512] = {};
            if (::SetupDiGetDeviceInstanceIdW(set, &device, instanceId,
                                              static_cast<DWORD>(std::size(instanceId)), nullptr))
                info.serialNumber = UsbSerialNumber(Shown(instanceId, std::size(instanceId)));
        }
        ::SetupDiDestroyDeviceInfoList(set);
    }
};

}  // namespace

SerialDeviceSource& SystemSerialDevices() {
    static SystemPorts ports;
    return ports;
}

// The system remembers every port's number: there is no directory of our own.
fs::path PortDirectory() { return {}; }

PortTable NumberPorts(const fs::path&, SerialDeviceSource& source) {
    PortTable table;
    for (auto& info : source.devices()) {
        if (!info.comNumber || table.find(*info.comNumber) != nullptr) {
            table.unnumbered.push_back(std::move(info));
            continue;
        }
        const unsigned number = *info.comNumber;
        fs::path device = info.device;
        table.ports.push_back(
            {number, "\\\\.\\" + PortName(number), std::move(device), std::move(info)});
    }
    std::sort(table.ports.begin(), table.ports.end(),
              [](const ComPort& a, const ComPort& b) { return a.number < b.number; });
    return table;
}

}  // namespace vantrel::platform
