// SPDX-License-Identifier: MIT
// SDL2, opened the first time a sound is to play rather than when the
// program starts. SDL and the libraries it pulls in cost several
// milliseconds and megabytes at every start, and most runs of the program
// wait far longer than that before their first alert, or never sound one.
#pragma once

#include <SDL.h>

struct SdlLibrary {
    decltype(&::SDL_SetHint) SetHint;
    decltype(&::SDL_InitSubSystem) InitSubSystem;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
    decltype(&::SDL_RWFromFile) RWFromFile;
    decltype(&::SDL_LoadWAV_RW) LoadWAV_RW;
    decltype(&::SDL_FreeWAV) FreeWAV;
    decltype(&::SDL_TLSCleanup) TLSCleanup;
};

// The SDL2 functions the program uses, or null when the library or one of
// them cannot be found (the alert then falls back as with no audio device).
// Safe to call from any thread; the library is opened once and kept.
const SdlLibrary* Sdl();
