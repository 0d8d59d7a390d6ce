// vantrel-sim: the simulated instrument as a program. See --help.

#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "demo_tree.h"
#include "link/protocol.h"
#include "self_check.h"
#include "simulated_instrument.h"

namespace {

using namespace vantrel::sim;

// A bad command line exits with 2, so a script can tell it from a run that could not start or a
// demo tree that could not be written, which give 1.
constexpr int kExitUsage = 2;
// The signal handler only sets a flag and cannot wake waitUntil(), so this is also how long a
// Ctrl-C may go unnoticed.
constexpr auto kStatusPoll = std::chrono::milliseconds(200);

constexpr const char* kHelp = R"(Usage: vantrel-sim [options] [LOADER [FIRMWARE...]]

A simulated Vantrel instrument on a pseudo-terminal. It links the pty as COM<N> for
vantrel-bootloader (<port directory>/com<N>), answers the loader protocol as the instrument
does, checks every image byte against the files it is given and the line speed and frame
(8N1, no hardware flow control) each byte came at, and runs until Ctrl-C (or --once). The
files are those of the load, in the order the host sends them: the loader image first, then
the firmware images. Without files it answers the handshake only. It follows one load at a time and waits for the next handshake
after the closing byte or after a fault that ends the host's load.

Line and state:
  --port-dir DIR       where the link goes (default $VANTREL_PORT_DIR, else ~/.vantrel/ports)
  --com N              COM port number (default 1)
  --handshake BYTE     the reply to the handshake 0x00: B5 or D5 (maintenance state),
                       D7 (hardware revision 02), D9 (revision 03, the default), any other
                       hex byte, or 'silent'
  --erase-delay MS     erase acknowledgement this long after the erase head (default 20)
  --pace FACTOR        take bytes no faster than the line would carry them (baud / 10 a
                       second), FACTOR times faster: 1 is the real rate (default: as fast
                       as they come)
  --transcript FILE    write every byte and event to FILE, one a line (some 50 bytes of
                       text for each byte on the line)
  --once               exit once one load has finished (closing byte, or a fault ended it)

Faults (STEP is handshake, erase:K, checksum-hi or checksum-lo; K and IMAGE count the files
given, 0 = loader, 1 = first firmware image; OFFSET counts the bytes the host sends):
  --silent STEP        send nothing at STEP
  --reply STEP=BYTE    send BYTE in place of the right reply (e.g. --reply erase:1=C5)
  --delay STEP=MS      answer STEP after MS ms (a slow erase: --delay erase:1=5000)
  --garbage STEP=B,B   send these hex bytes just before the reply at STEP
  --stall IMAGE:OFFSET=MS  take no byte for MS ms once that byte has come: the host's
                       writes block; MS 'forever': never take another byte
  --hang-up IMAGE:OFFSET   hang up once that byte has come: the host's writes fail (EIO)
  --checksum WORD      answer this checksum word (FFFF: the instrument's failure report);
                       otherwise CRC-16/CCITT-FALSE over the image bytes received

Other modes:
  --write-demo-tree DIR [--large]  write a firmware tree with every file of the catalogue
                       (Revision02/, Revision03/ and the working-directory images) and
                       print how to load it; --large makes Revision03/MRVNK6M3.AXF larger
                       than 3,145,728 bytes
  --self-check         check the handshake on a temporary pty and exit
  --help               this text

Without hardware, beside vantrel-bootloader:
  vantrel-sim --write-demo-tree ~/vantrel-demo
  cd ~/vantrel-demo
  vantrel-sim --com 1 --handshake D9 --pace 10 --transcript load.txt --once \
      Revision03/NV_PROG_03.AXF Revision03/MRVNK6M3.AXF Revision03/SIGPROC1.AXF \
      Revision03/GATEARR.AXF Revision03/INIT.AXF Revision03/RF_A1B2.AXF \
      Revision03/KDX00001.AXF &
  vantrel-bootloader Q3 1 ALLK6M      # COM1 is the simulator; exit status 0 when loaded
Both programs must see the same VANTREL_PORT_DIR (or neither sets it).
)";

// Set by the handler and polled by RunInstrument. The handler does no more than this because
// notifying a condition variable or printing is not allowed in a signal handler.
std::atomic<bool> signalled{false};

extern "C" void OnSignal(int) { signalled = true; }

// Never returns. The parsers rely on that: they dereference an optional right after the check that
// calls this, with no else branch.
[[noreturn]] void Usage(const std::string& problem) {
    std::cerr << "vantrel-sim: " << problem << "\nTry 'vantrel-sim --help'.\n";
    std::exit(kExitUsage);
}

// The whole text must be one number: "12ms", " 12" and "+12" all give nullopt, and so does a value
// too large for Number. from_chars takes no "0x" prefix itself, so it is removed first, and only
// for base 16.
template <typename Number>
std::optional<Number> ParseNumber(std::string_view text, int base = 10) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    Number value{};
    std::from_chars_result result{};
    // The floating-point from_chars has no base parameter, so the two calls cannot share one form;
    // `base` is ignored here.
    if constexpr (std::is_floating_point_v<Number>) {
        result = std::from_chars(text.data(), text.data() + text.size(), value);
    } else {
        result = std::from_chars(text.data(), text.data() + text.size(), value, base);
    }
    auto [end, error] = result;
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Parsed as unsigned and then checked, so "1FF" is refused instead of being cut to FF. "B5", "b5"
// and "0xB5" all give 181.
std::uint8_t ParseByte(std::string_view text) {
    auto value = ParseNumber<unsigned>(text, 16);
    if (!value || *value > 0xFF) Usage("not a hex byte: " + std::string(text));
    return static_cast<std::uint8_t>(*value);
}

// Splits at the first separator and drops it: "erase:1=C5" at '=' gives "erase:1" and "C5". Both
// halves are views into the argument text, so they live only as long as it does.
std::pair<std::string_view, std::string_view> SplitAt(std::string_view text, char separator,
                                                      std::string_view option) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) {
        Usage(std::string(option) + " wants '" + separator + "' in " + std::string(text));
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// Finds the fault entry for a step or adds one, so that several options for one step build up a
// single fault: --garbage erase:1=C5 and --delay erase:1=5000 fill two fields of the same entry.
// The reference points into config.replyFaults and is good only until the next call adds an entry,
// so callers use it at once.
ReplyFault& FaultAt(InstrumentConfig& config, std::string_view step) {
    ReplyFault wanted;
    if (step == "handshake") {
        wanted.step = ReplyStep::Handshake;
    } else if (step == "checksum-hi") {
        wanted.step = ReplyStep::ChecksumHigh;
    } else if (step == "checksum-lo") {
        wanted.step = ReplyStep::ChecksumLow;
    } else if (step.starts_with("erase:")) {
        auto image = ParseNumber<int>(step.substr(6));
        // Image 0 is the loader, which has no erase step, so the count starts at 1 here although
        // IMAGE elsewhere may be 0.
        if (!image || *image < 1) Usage("erase:K wants a firmware image number 1 or more");
        wanted.step = ReplyStep::EraseAcknowledge;
        wanted.image = *image;
    } else {
        Usage("unknown step: " + std::string(step));
    }
    // Only erase steps occur once per firmware image, so the image number takes part in the match
    // for them alone; the other steps have one entry each.
    for (ReplyFault& fault : config.replyFaults) {
        if (fault.step == wanted.step &&
            (wanted.step != ReplyStep::EraseAcknowledge || fault.image == wanted.image)) {
            return fault;
        }
    }
    return config.replyFaults.emplace_back(wanted);
}

// Fills in only where the fault strikes; the caller must still set its kind and, for a stall, its
// duration.
LineFault ParsePlace(std::string_view place, std::string_view option) {
    auto [image, offset] = SplitAt(place, ':', option);
    auto imageNumber = ParseNumber<int>(image);
    auto offsetNumber = ParseNumber<std::int32_t>(offset);
    if (!imageNumber || !offsetNumber) Usage(std::string(option) + " wants IMAGE:OFFSET");
    LineFault fault;
    fault.image = *imageNumber;
    fault.offset = *offsetNumber;
    return fault;
}

std::chrono::milliseconds ParseMilliseconds(std::string_view text) {
    auto value = ParseNumber<long>(text);
    if (!value || *value < 0) Usage("not a number of milliseconds: " + std::string(text));
    return std::chrono::milliseconds(*value);
}

int WriteDemo(const std::filesystem::path& directory, bool large) {
    std::string error;
    if (!WriteDemoTree(directory, large, error)) {
        std::cerr << "vantrel-sim: " << error << '\n';
        return 1;
    }
    const auto root = std::filesystem::absolute(directory);
    std::cout << "vantrel-sim: demo firmware tree written to " << root.string() << "\n\n"
              << "To load it (fast form, ALLK6M), from that directory:\n";
    for (const char* revision : {"Revision02", "Revision03"}) {
        // The handshake reply has to name the same hardware revision as the files, or the printed
        // pair of commands would not belong together.
        const char* reply = std::string_view(revision) == "Revision02" ? "D7" : "D9";
        std::cout << "  vantrel-sim --handshake " << reply << " --once";
        for (const auto& file : DemoAllK6MFileSet(".", revision)) {
            std::cout << ' ' << file.lexically_normal().string();
        }
        // Index 9 is the last character of the directory name: "Revision02" gives '2' and so the
        // argument Q2, "Revision03" gives Q3.
        std::cout << " &\n  vantrel-bootloader Q" << revision[9] << " 1 ALLK6M\n";
    }
    return 0;
}

// Runs the instrument on its own thread while this one waits on its status and prints a line as
// loads finish. Leaves on a signal, on a hang-up, or after the first finished load with `once`.
// The result tells only whether the instrument started: findings and injected faults are printed
// but still return 0.
int RunInstrument(const InstrumentConfig& config, bool once) {
    SimulatedInstrument instrument(config);
    struct sigaction action {};
    // Installed before start(), so a Ctrl-C during startup skips the loop below and still reaches
    // stop(), which removes the link.
    action.sa_handler = OnSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    if (!instrument.start()) {
        std::cerr << "vantrel-sim: " << instrument.error() << '\n';
        return 1;
    }
    std::cout << "vantrel-sim: instrument on " << instrument.slavePath().string() << ", linked as "
              << instrument.linkPath().string() << " (COM" << config.comNumber << ")\n";
    for (std::size_t index = 0; index < instrument.images().size(); ++index) {
        std::cout << "vantrel-sim: image " << index << ": " << instrument.images()[index].name
                  << ", " << instrument.images()[index].bytes.size() << " bytes to send\n";
    }
    // Flushed before the wait, so a script reading through a pipe learns the link path while the
    // instrument runs, not after it ends.
    std::cout.flush();

    // The number of finished loads already printed. If two loads end between two looks, it goes
    // from 0 to 2 and one line covers both, with the end of the later one.
    int reported = 0;
    while (!signalled) {
        instrument.waitUntil(
            [&](const InstrumentStatus& s) { return s.loadsFinished > reported || !s.running; },
            kStatusPoll);
        const InstrumentStatus status = instrument.status();
        if (status.loadsFinished > reported) {
            reported = status.loadsFinished;
            // The byte and finding counts are totals since the start of the instrument, not those
            // of this load alone.
            std::cout << "vantrel-sim: load finished ("
                      << ToString(status.lastEnd.value_or(LoadEnd::Closed)) << "), "
                      << status.bytesReceived << " bytes received, " << status.findings
                      << " findings" << std::endl;
            if (once) break;
        }
        // Tested after the report, because a hang-up both ends a load and stops the thread;
        // testing first would lose that load's line.
        if (!status.running) break;  // hung up: nothing more to answer
    }
    const auto findings = instrument.findings();
    // A load that a fault ended may end with a reply (the wrong handshake byte): the host reads
    // it before the line goes.
    instrument.stop(once && !signalled ? std::chrono::seconds(2) : std::chrono::milliseconds(0));
    for (const Finding& finding : findings) {
        std::cout << "vantrel-sim: finding: " << Describe(finding) << '\n';
    }
    return 0;
}

}  // namespace

// Reads the options from left to right into one config and then picks the mode. --help and
// --self-check act as soon as they are reached, so a mistake before them is still reported and
// whatever follows them is not looked at.
int main(int argc, char** argv) {
    InstrumentConfig config;
    bool once = false;
    bool large = false;
    std::optional<std::filesystem::path> demoTree;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t index = 0; index < args.size(); ++index) {
        const std::string_view arg = args[index];
        // Takes the next argument and moves `index` past it, so the loop does not see it as an
        // option or a file. Each call consumes one argument, so a branch must call it just once.
        // `arg` keeps naming the option after the move.
        auto value = [&]() -> std::string_view {
            if (index + 1 >= args.size()) Usage(std::string(arg) + " wants a value");
            return args[++index];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--self-check") {
            return RunSelfCheck(std::cout);
        } else if (arg == "--port-dir") {
            config.portDirectory = std::string(value());
        } else if (arg == "--com") {
            auto number = ParseNumber<unsigned>(value());
            if (!number || *number < 1 || *number > 256) Usage("--com wants 1 to 256");
            config.comNumber = *number;
        } else if (arg == "--handshake") {
            const auto text = value();
            config.handshakeReply =
                text == "silent" ? std::nullopt : std::optional<std::uint8_t>(ParseByte(text));
        } else if (arg == "--erase-delay") {
            config.eraseDelay = ParseMilliseconds(value());
        } else if (arg == "--pace") {
            auto factor = ParseNumber<double>(value());
            // The instrument takes a factor of 0 or less as no pacing at all, so such a value
            // would lift the limit the option asks for.
            if (!factor || *factor <= 0) Usage("--pace wants a factor above 0");
            config.pacing = *factor;
        } else if (arg == "--transcript") {
            config.lineLogPath = std::string(value());
        } else if (arg == "--once") {
            once = true;
        } else if (arg == "--silent") {
            FaultAt(config, value()).silent = true;
        } else if (arg == "--reply") {
            auto [step, byte] = SplitAt(value(), '=', arg);
            FaultAt(config, step).replyByte = ParseByte(byte);
        } else if (arg == "--delay") {
            auto [step, ms] = SplitAt(value(), '=', arg);
            FaultAt(config, step).delay = ParseMilliseconds(ms);
        } else if (arg == "--garbage") {
            auto [step, bytes] = SplitAt(value(), '=', arg);
            ReplyFault& fault = FaultAt(config, step);
            // For "C5,D7" the first pass adds C5 and leaves "D7"; the second finds no comma, so
            // substr takes the rest, adds D7 and leaves nothing. Bytes are appended, so a repeated
            // --garbage for a step extends its list. `fault` stays valid because nothing adds a
            // fault meanwhile.
            while (!bytes.empty()) {
                const auto comma = bytes.find(',');
                fault.garbageBefore.push_back(ParseByte(bytes.substr(0, comma)));
                bytes = comma == std::string_view::npos ? "" : bytes.substr(comma + 1);
            }
        } else if (arg == "--stall") {
            auto [place, ms] = SplitAt(value(), '=', arg);
            LineFault fault = ParsePlace(place, arg);
            fault.kind = LineFault::Kind::Stall;
            // "forever" must be tested first, since ParseMilliseconds would end the program on a
            // word.
            fault.duration = ms == "forever" ? LineFault::kForever : ParseMilliseconds(ms);
            config.lineFaults.push_back(fault);
        } else if (arg == "--hang-up") {
            LineFault fault = ParsePlace(value(), arg);
            fault.kind = LineFault::Kind::HangUp;
            config.lineFaults.push_back(fault);
        } else if (arg == "--checksum") {
            auto word = ParseNumber<unsigned>(value(), 16);
            if (!word || *word > 0xFFFF) Usage("--checksum wants a hex word");
            config.checksumWord = static_cast<std::uint16_t>(*word);
        } else if (arg == "--write-demo-tree") {
            demoTree = std::string(value());
        } else if (arg == "--large") {
            large = true;
        } else if (arg.starts_with("-")) {
            Usage("unknown option " + std::string(arg));
        } else {
            // Position decides the image number: the first bare argument becomes image 0, the
            // loader, and the next image 1. Options may stand between them.
            config.fileSet.emplace_back(std::string(arg));
        }
    }
    // Decided only after all arguments are read, so --large may come before or after
    // --write-demo-tree. Writing the tree takes precedence: instrument options given with it are
    // checked but have no effect.
    if (demoTree) return WriteDemo(*demoTree, large);
    if (large) Usage("--large goes with --write-demo-tree");
    // The line log in memory would only grow; the program writes it to a file if asked.
    config.keepLineLog = false;
    return RunInstrument(config, once);
}
