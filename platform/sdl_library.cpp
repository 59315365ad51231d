// SPDX-License-Identifier: MIT
#include "platform/sdl_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

const SdlLibrary* OpenSdl() {
    // The run-time name of SDL 2, as its development package links it.
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return nullptr;
    }
    static SdlLibrary sdl{};
    const bool complete = Bind(library, "SDL_SetHint", sdl.SetHint) &&
                          Bind(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
                          Bind(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) &&
                          Bind(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
                          Bind(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
                          Bind(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
                          Bind(library, "SDL_RWFromFile", sdl.RWFromFile) &&
                          Bind(library, "SDL_LoadWAV_RW", sdl.LoadWAV_RW) &&
                          Bind(library, "SDL_FreeWAV", sdl.FreeWAV) &&
                          Bind(library, "SDL_TLSCleanup", sdl.TLSCleanup);
    // The library stays open for the rest of the run: SDL keeps threads and
    // state of its own that must not lose their code.
    return complete ? &sdl : nullptr;
}

}  // namespace

const SdlLibrary* Sdl() {
    static const SdlLibrary* const sdl = OpenSdl();
    return sdl;
}
