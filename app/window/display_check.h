// SPDX-License-Identifier: MIT
// Whether the program can open a window at all, asked before the toolkit
// starts: without a display the toolkit would abort the process.
#pragma once

#include <string>

// Empty when a display can be reached (or the platform named by
// QT_QPA_PLATFORM needs none); otherwise one sentence that says why not.
std::string DisplayProblem();
