// SPDX-License-Identifier: MIT
// Marks what the core library exports to the program and the window module;
// everything else in it is hidden, so loading it binds only these names.
// Linked statically (the tests, the benchmarks) the mark changes nothing.
#pragma once

#define TOLVANE_CORE_API __attribute__((visibility("default")))
