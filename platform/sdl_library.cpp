// SPDX-License-Identifier: MIT
#include "platform/sdl_library.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// ALSA's report of a failure, as its error handler gets it.
void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}

// With no sound device, the ALSA library that SDL's default audio back end
// uses writes lines of its own ("ALSA lib ...") on standard error at every
// attempt to open one. The alert reports a device that cannot be opened
// itself, so those lines are dropped: a handler is set before SDL loads the
// library (it then gets the same, already loaded one). The library stays
// loaded so that the handler stays set. Without ALSA nothing is done.
void SilenceAlsaMessages() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (alsa == nullptr) {
        return;
    }
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetErrorHandler = int (*)(ErrorHandler);
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(&DropAlsaMessage);
    }
}

const SdlLibrary* OpenSdl() {
    SilenceAlsaMessages();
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
