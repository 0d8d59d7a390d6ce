#include "platform/serial_ports.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>

#include "platform/port_holders.h"
#include "platform/posix_serial_device.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEntryPrefix = "com";

// N of an entry named comN, N from 1 to 256 written without leading zeros.
std::optional<unsigned> EntryNumber(const std::string& name) {
    if (!name.starts_with(kEntryPrefix)) return std::nullopt;
    std::string_view digits(name);
    digits.remove_prefix(kEntryPrefix.size());
    unsigned number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size() || number == 0 ||
        number > kMaxComNumber || digits != std::to_string(number)) {
        return std::nullopt;
    }
    return number;
}

fs::path EntryPath(const fs::path& directory, unsigned number) {
    return directory / (std::string(kEntryPrefix) + std::to_string(number));
}

// The name an adapter is remembered by: its stable name, else the device itself.
const fs::path& Identity(const SerialDeviceInfo& info) {
    return info.stableName.empty() ? info.device : info.stableName;
}

// The port directory the environment names: $VANTREL_PORT_DIR, else ~/.vantrel/ports.
fs::path NamedPortDirectory() {
    if (const char* dir = std::getenv("VANTREL_PORT_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    const char* home = std::getenv("HOME");
    return fs::path(home != nullptr ? home : "") / ".vantrel" / "ports";
}

// The user other than `self` that owns the directory (or the link at its name), or the nearest
// existing directory above it where it would be made; none when all of it is `self`'s.
std::optional<std::pair<fs::path, uid_t>> OtherOwner(fs::path directory, uid_t self) {
    struct stat info {};
    while (::lstat(directory.c_str(), &info) != 0 && directory.has_relative_path()) {
        directory = directory.parent_path();
    }
    if (info.st_uid != self) return std::pair{directory, info.st_uid};
    if (S_ISLNK(info.st_mode) && ::stat(directory.c_str(), &info) == 0 && info.st_uid != self) {
        return std::pair{directory, info.st_uid};
    }
    return std::nullopt;
}

std::mutex saidMutex;
fs::path saidFor;

}  // namespace


std::filesystem::path PortDirectory() {
    const fs::path named = NamedPortDirectory();
    const uid_t self = ::geteuid();
    if (self != 0) return named;
    // Under sudo -E the environment is the invoking user's: root takes its COM numbers from a
    // directory of its own, never from one that another user can fill with links.
    const auto other = OtherOwner(named, self);
    if (!other) return named;
    const passwd* account = ::getpwuid(self);
    const fs::path own =
        fs::path(account != nullptr ? account->pw_dir : "/root") / ".vantrel" / "ports";
    std::lock_guard lock(saidMutex);
    if (saidFor != named) {
        saidFor = named;
        std::cerr << program_invocation_short_name << ": port directory " << named.string()
                  << " not used: " << other->first.string() << " belongs to uid " << other->second
                  << ", not to root; the port directory is " << own.string() << std::endl;
    }
    return own;
}

namespace {

// The ports of the directory's entries and the devices. `fresh` tells whether an adapter is seen
// for the first time; without `makeLinks` the table then stops short, with it each such adapter
// gets its link.
PortTable Number(const fs::path& portDirectory, const std::vector<SerialDeviceInfo>& devices,
                 bool makeLinks, bool& fresh) {
    std::vector<bool> numbered(devices.size(), false);
    std::vector<bool> taken(kMaxComNumber + 1, false);
    PortTable table;

    // Entries of the port directory first: whatever they lead to, they hold their number.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(portDirectory, error)) {
        auto number = EntryNumber(entry.path().filename().string());
        if (!number) continue;
        ComPort port{*number, entry.path(), {}, std::nullopt};
        std::error_code ignored;
        if (auto resolved = fs::canonical(entry.path(), ignored); !ignored) port.device = resolved;
        const auto target = fs::read_symlink(entry.path(), ignored);
        for (std::size_t index = 0; index < devices.size(); ++index) {
            const auto& info = devices[index];
            if (numbered[index]) continue;
            if ((!port.device.empty() && port.device == info.device) ||
                (!target.empty() && (target == info.device || target == info.stableName))) {
                port.info = info;
                port.device = info.device;
                numbered[index] = true;
                break;
            }
        }
        taken[*number] = true;
        table.ports.push_back(std::move(port));
    }

    // On-board UARTs keep the number of their line.
    for (std::size_t index = 0; index < devices.size(); ++index) {
        const auto& info = devices[index];
        if (numbered[index] || !info.uartLine || !info.uartPresent) continue;
        const unsigned number = *info.uartLine + 1;
        if (number > kMaxComNumber || taken[number]) continue;
        table.ports.push_back({number, info.device, info.device, info});
        taken[number] = true;
        numbered[index] = true;
    }

    // Adapters seen for the first time, in the order of their names: the lowest free number,
    // remembered as a link.
    std::vector<std::size_t> seenFirst;
    for (std::size_t index = 0; index < devices.size(); ++index) {
        if (!numbered[index] && !devices[index].uartLine) seenFirst.push_back(index);
    }
    fresh = !seenFirst.empty();
    if (fresh && !makeLinks) return table;
    std::sort(seenFirst.begin(), seenFirst.end(), [&](std::size_t a, std::size_t b) {
        return Identity(devices[a]) < Identity(devices[b]);
    });
    unsigned candidate = 1;
    for (std::size_t index : seenFirst) {
        const auto& info = devices[index];
        // Another copy may make the same link at the same moment: a number taken under our
        // hands moves us to the next one.
        fs::path path = info.device;
        for (; candidate <= kMaxComNumber; ++candidate) {
            if (taken[candidate]) continue;
            std::error_code linkError;
            fs::create_symlink(Identity(info), EntryPath(portDirectory, candidate), linkError);
            if (!linkError) {
                path = EntryPath(portDirectory, candidate);
                break;
            }
            if (linkError != std::errc::file_exists) break;
            taken[candidate] = true;
        }
        if (candidate > kMaxComNumber) break;
        table.ports.push_back({candidate, path, info.device, info});
        taken[candidate] = true;
        numbered[index] = true;
    }

    for (std::size_t index = 0; index < devices.size(); ++index) {
        const auto& info = devices[index];
        if (!numbered[index] && !(info.uartLine && !info.uartPresent))
            table.unnumbered.push_back(info);
    }
    std::sort(table.ports.begin(), table.ports.end(),
              [](const ComPort& a, const ComPort& b) { return a.number < b.number; });
    return table;
}

}  // namespace

PortTable NumberPorts(const fs::path& portDirectory, SerialDeviceSource& source) {
    const auto devices = source.devices();
    bool fresh = false;
    auto table = Number(portDirectory, devices, false, fresh);
    if (!fresh) return table;
    std::error_code ignored;
    fs::create_directories(portDirectory, ignored);
    // Copies of the program that meet a new adapter at once number it one after the other: the
    // later one finds the link the earlier one made.
    DirectoryLock numbering(portDirectory);
    return Number(portDirectory, devices, true, fresh);
}

std::optional<fs::path> ComPortPath(unsigned number, const fs::path& portDirectory,
                                    SerialDeviceSource& source) {
    if (number == 0 || number > kMaxComNumber) return std::nullopt;
    auto entry = EntryPath(portDirectory, number);
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(entry, error)) || fs::exists(entry, error)) return entry;
    auto table = NumberPorts(portDirectory, source);
    const ComPort* port = table.find(number);
    if (port == nullptr || !port->present()) return std::nullopt;
    return port->path;
}

}  // namespace vantrel::platform
