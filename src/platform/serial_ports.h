#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which device is COM port N. Windows gives every serial device a COM number and remembers an
// adapter's: there the number is the system's own (the port's name "COM7" is 7). On Linux the
// numbers come from the port directory and the devices that the system lists:
// - an entry comN in the port directory (a link to a device, usually) is COM N, whatever it is;
// - an on-board UART ttySk with a UART behind it is COM(k+1);
// - any other serial device (USB or ACM adapter) gets the lowest free number the first time it
//   is seen, remembered as a link comN to its stable name, so that it keeps the number across
//   replugging and reboots.
namespace vantrel::platform {

// A serial device as the system describes it.
struct SerialDeviceInfo {
    std::filesystem::path device;      // /dev/ttyUSB0; on Windows the kernel's \Device\VCP0
    std::filesystem::path stableName;  // /dev/serial/by-id/..., else by-path; empty: none
    // The COM number the system gave the device (Windows); none where it is numbered here.
    std::optional<unsigned> comNumber;
    // An on-board UART ttySk: k, and whether a UART is behind it.
    std::optional<unsigned> uartLine;
    bool uartPresent = false;
    std::string driver;        // ftdi_sio, cdc_acm, serial8250 ... (Windows: its service)
    std::string usbId;         // vendor:product in hex, "0403:6001"
    std::string manufacturer;  // as the adapter reports them
    std::string product;
    std::string serialNumber;

    // What a person calls it: the product, else the driver.
    std::string description() const;
};

// The serial devices of the machine. The system's list comes from udev, on Windows from
// SetupAPI and the registry's list of serial ports; tests give their own.
class SerialDeviceSource {
public:
    virtual ~SerialDeviceSource() = default;
    virtual std::vector<SerialDeviceInfo> devices() = 0;
};

// The system's list.
SerialDeviceSource& SystemSerialDevices();

// The port directory: $VANTREL_PORT_DIR, else ~/.vantrel/ports. Windows numbers its ports
// itself and has none: the path is empty there.
std::filesystem::path PortDirectory();

struct ComPort {
    unsigned number = 0;
    std::filesystem::path path;            // what is opened: the entry comN, or the device itself
                                           // (Windows: \\.\COMn)
    std::filesystem::path device;          // where it leads; empty when it leads nowhere (absent)
    std::optional<SerialDeviceInfo> info;  // when the system lists that device

    bool present() const { return !device.empty(); }
    // The device name below /dev ("ttyUSB0", "pts/3") or \Device ("VCP0") and what it is.
    std::string deviceName() const;
    std::string description() const;
};

struct PortTable {
    std::vector<ComPort> ports;  // by number; absent ones (links that lead nowhere) included
    std::vector<SerialDeviceInfo> unnumbered;  // devices present that hold no number

    const ComPort* find(unsigned number) const;
};

constexpr unsigned kMaxComNumber = 256;

// The COM number of a COM name ("COM3", "\\.\COM12"); none for a name that is no COM port.
std::optional<unsigned> ComNumber(std::string_view comName);

// Numbers the devices of `source` against the entries of `portDirectory`, creating the link
// of each adapter seen for the first time (the directory too, when missing). A link that
// cannot be made leaves the adapter its number for this run only. On Windows each device has
// the system's number and the directory plays no part; devices without one are unnumbered.
PortTable NumberPorts(const std::filesystem::path& portDirectory, SerialDeviceSource& source);

// What the system tells of a device: where it lists it, the adapter's description and serial
// number; a pseudo-terminal is described as one. Empty otherwise.
struct DeviceFacts {
    std::string description;
    std::string serialNumber;
};
DeviceFacts DescribeDevice(const std::filesystem::path& device, SerialDeviceSource& source);

// What the port list shows beside each COM port present, by number: "ttyUSB0  FT232R USB UART".
std::map<unsigned, std::string> PresentPortLabels(SerialDeviceSource& source);

}  // namespace vantrel::platform
