#pragma once

#include <string_view>

#include "link/load_context.h"

namespace vantrel {

// The body of the load worker: one whole load from the job's parameters to its outcome.
void LoadWorkerMain(LoadContext& load);

// The revision that a first argument of the fast form names ("Q2" names Revision02); empty
// for every other text.
std::string_view RevisionNamedBy(std::string_view first);

// Decimal text to an integer as the standard library's `atoi` reads it: leading white space,
// one sign, digits up to the first other character; no digits give 0. Beyond the range of
// an int it saturates, where `atoi` would be undefined.
int DecimalToInt(std::string_view text);

}  // namespace vantrel
