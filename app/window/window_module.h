// SPDX-License-Identifier: MIT
// The window part of the program lives in a module of its own
// (tolvane-window.so) that the program opens only when it opens its window,
// so that the modes without a window (--check, --help, --version) never load
// Qt and its libraries.
#pragma once

// What the program tells the window. Every text is empty when unused.
struct TolvaneWindowStart {
    const char* settingsFolder;  // where Tolvane.ini lives; empty: the working directory
    const char* raiseSocket;     // the local socket to listen on for raise requests
    const char* notice;          // shown to the user once the window is up
    const char* refusal;         // when set: shown instead of the window, which does not open
};

// The one function the module exports: checks that a display can be
// reached, then runs the main window until it is closed (or, with a
// refusal, only says why it may not open, and returns 2). Returns the
// program's exit code.
extern "C" int TolvaneRunWindow(int argc, char** argv, const TolvaneWindowStart* start);
using TolvaneRunWindowFunction = int(int, char**, const TolvaneWindowStart*);

// The name the program looks the function up by.
inline constexpr const char kRunWindowSymbol[] = "TolvaneRunWindow";
