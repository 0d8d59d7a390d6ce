// The version-section reader over arbitrary files. Half the inputs are taken as the whole file;
// the other half patch a well-formed ELF file that holds a block, so that the reader's deeper
// checks (section headers, the name table, the block's bounds) see damage of every kind.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/elf_writer.h"
#include "platform/version_file.h"

namespace {

using namespace vantrel;
// The file lives in memory: a file on disk would make each run twenty times slower.
struct ScratchFile {
    int fd;
    std::string path;
};

const ScratchFile& Scratch() {
    static const ScratchFile file = [] {
        const int fd = ::memfd_create("elf", 0);
        return ScratchFile{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return file;
}

void Replace(const ScratchFile& file, const std::vector<std::uint8_t>& bytes) {
    if (::ftruncate(file.fd, 0) != 0 ||
        ::pwrite(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        __builtin_trap();
    }
}

std::vector<std::uint8_t> FileFrom(FuzzedDataProvider& input) {
    if (input.ConsumeBool()) return input.ConsumeRemainingBytes<std::uint8_t>();
    const auto blockSize = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    auto file = test::ElfImage(input.ConsumeBytes<std::uint8_t>(blockSize));
    while (input.remaining_bytes() > 0) {
        const auto at = input.ConsumeIntegralInRange<std::size_t>(0, file.size() - 1);
        file[at] = input.ConsumeIntegral<std::uint8_t>();
    }
    return file;
}

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::vector<std::uint8_t> file = FileFrom(input);
    const ScratchFile& scratch = Scratch();
    Replace(scratch, file);

    const std::uint32_t blockSize = platform::GetFileVersionInfoSize(scratch.path);
    if (blockSize == 0) return 0;
    Check(blockSize <= file.size());
    std::vector<std::uint8_t> block(blockSize);
    Check(platform::GetFileVersionInfo(scratch.path, block));
    // The block is a run of the file's own bytes.
    Check(std::search(file.begin(), file.end(), block.begin(), block.end()) != file.end());
    // A buffer of another size is refused and left as it was.
    std::vector<std::uint8_t> other(blockSize + 1, 0xA5);
    Check(!platform::GetFileVersionInfo(scratch.path, other));
    Check(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 0xA5; }));
    return 0;
}
