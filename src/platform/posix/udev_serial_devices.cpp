// The machine's serial devices as udev lists them: every tty with a device behind it.
#include <libudev.h>

#include <filesystem>
#include <memory>
#include <system_error>
#include <string_view>

#include "platform/printable_text.h"
#include "platform/serial_ports.h"

namespace vantrel::platform {
namespace {

constexpr std::string_view kById = "/dev/serial/by-id/";
constexpr std::string_view kByPath = "/dev/serial/by-path/";
constexpr std::string_view kUartPrefix = "ttyS";
// The type the serial core reports for a line with no UART behind it.
constexpr std::string_view kNoUart = "0";
constexpr std::string_view kSerialCore = "serial-base";

struct UdevDeleter {
    void operator()(udev* handle) const { udev_unref(handle); }
    void operator()(udev_enumerate* handle) const { udev_enumerate_unref(handle); }
    void operator()(udev_device* handle) const { udev_device_unref(handle); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::string Text(const char* value) { return value != nullptr ? value : ""; }

std::string Attribute(udev_device* device, const char* name) {
    return device != nullptr ? Text(udev_device_get_sysattr_value(device, name)) : "";
}

// What the adapter reports of itself, else what udev's database knows of its ids; as a terminal
// may show it, since an adapter can name itself with any bytes.
std::string Described(udev_device* usb, const char* attribute, udev_device* tty, const char* property) {
    auto value = Attribute(usb, attribute);
    return Printable(value.empty() ? Text(udev_device_get_property_value(tty, property)) : value);
}

std::optional<unsigned> UartLine(std::string_view name) {
    if (!name.starts_with(kUartPrefix)) return std::nullopt;
    name.remove_prefix(kUartPrefix.size());
    if (name.empty() || name.size() > 3) return std::nullopt;
    unsigned line = 0;
    for (char digit : name) {
        if (digit < '0' || digit > '9') return std::nullopt;
        line = line * 10 + static_cast<unsigned>(digit - '0');
    }
    return line;
}

class UdevSerialDevices final : public SerialDeviceSource {
public:
    std::vector<SerialDeviceInfo> devices() override {
        std::vector<SerialDeviceInfo> found;
        UdevPtr<udev> context(udev_new());
        if (!context) return found;
        UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
        if (!enumeration) return found;
        udev_enumerate_add_match_subsystem(enumeration.get(), "tty");
        udev_enumerate_scan_devices(enumeration.get());
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
            // Virtual terminals, the console and pseudo-terminals have no device behind them;
            // passing them over before udev reads them keeps the start quick.
            const char* syspath = udev_list_entry_get_name(entry);
            std::error_code ignored;
            if (!std::filesystem::exists(std::filesystem::path(syspath) / "device", ignored)) continue;
            UdevPtr<udev_device> tty(udev_device_new_from_syspath(context.get(), syspath));
            if (!tty) continue;
            udev_device* parent = udev_device_get_parent(tty.get());
            const char* node = udev_device_get_devnode(tty.get());
            if (parent == nullptr || node == nullptr) continue;
            found.push_back(describe(tty.get(), parent, node));
        }
        return found;
    }

private:
    static SerialDeviceInfo describe(udev_device* tty, udev_device* parent, const char* node) {
        SerialDeviceInfo info;
        info.device = node;
        udev_list_entry* link = nullptr;
        udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(tty)) {
            std::string_view name = udev_list_entry_get_name(link);
            if (name.starts_with(kById) || (name.starts_with(kByPath) && info.stableName.empty())) {
                info.stableName = name;
            }
        }
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
        if (usb == nullptr) info.uartLine = UartLine(Text(udev_device_get_sysname(tty)));
        if (info.uartLine) info.uartPresent = Attribute(tty, "type") != kNoUart;
        // The driver of the hardware: newer kernels put a port and a controller device of
        // the serial core's own between the tty and its UART.
        for (udev_device* device = parent; device != nullptr && info.driver.empty();
             device = udev_device_get_parent(device)) {
            if (Text(udev_device_get_subsystem(device)) != kSerialCore) info.driver = Text(udev_device_get_driver(device));
        }
        if (usb != nullptr) {
            auto vendor = Attribute(usb, "idVendor");
            auto product = Attribute(usb, "idProduct");
            if (!vendor.empty() && !product.empty()) info.usbId = vendor + ":" + product;
        }
        info.manufacturer = Described(usb, "manufacturer", tty, "ID_VENDOR_FROM_DATABASE");
        info.product = Described(usb, "product", tty, "ID_MODEL_FROM_DATABASE");
        info.serialNumber = Described(usb, "serial", tty, "ID_SERIAL_SHORT");
        return info;
    }
};

}  // namespace

SerialDeviceSource& SystemSerialDevices() {
    static UdevSerialDevices source;
    return source;
}

}  // namespace vantrel::platform
