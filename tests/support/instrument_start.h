#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "simulated_instrument.h"

namespace vantrel::test {

// Starts the simulated instrument as COM`comNumber` of `portDirectory`, expecting `files`
// (relative to `work`) in this order; a start that fails fails the test.
inline void StartInstrument(std::unique_ptr<sim::SimulatedInstrument>& instrument,
                            sim::InstrumentConfig config,
                            const std::filesystem::path& portDirectory, unsigned comNumber,
                            const std::filesystem::path& work,
                            const std::vector<std::string>& files) {
    config.portDirectory = portDirectory;
    config.comNumber = comNumber;
    for (const auto& file : files) config.fileSet.push_back(work / file);
    instrument = std::make_unique<sim::SimulatedInstrument>(config);
    ASSERT_TRUE(instrument->start()) << instrument->error();
}

}  // namespace vantrel::test
