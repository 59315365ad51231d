// SPDX-License-Identifier: MIT
// Starts a program under the X display of $DISPLAY and reports when its first
// top-level window is mapped, measured from just before the exec:
//     map_watch [--settle-ms N] [--timeout-ms N] -- PROGRAM [ARGUMENT...]
// prints
//     mapped_ms <milliseconds> window <id> width <w> height <h>
// then, after the settle time, the program's memory from /proc:
//     vmhwm_kb <peak resident> vmrss_kb <resident>
// and ends the program. It watches the root window's children, so run it
// on a display without a window manager. Exit 0 when the window was seen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long StatusValueKb(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(key)) {
            return std::atol(line.c_str() + std::strlen(key));
        }
    }
    return -1;
}

void EndChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    long settleMs = 0;
    long timeoutMs = 20000;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--settle-ms") == 0 && first + 1 < argc) {
            settleMs = std::atol(argv[++first]);
        } else if (std::strcmp(argv[first], "--timeout-ms") == 0 && first + 1 < argc) {
            timeoutMs = std::atol(argv[++first]);
        } else if (std::strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        std::fputs("usage: map_watch [--settle-ms N] [--timeout-ms N] -- PROGRAM [ARG...]\n",
                   stderr);
        return 2;
    }

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fputs("map_watch: cannot open the display\n", stderr);
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server has the event mask before the program starts.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[first], argv + first);
        std::perror("map_watch: exec");
        _exit(127);
    }

    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    xcb_window_t window = 0;
    double mappedMs = 0;
    pollfd watched{xcb_get_file_descriptor(x), POLLIN, 0};
    while (window == 0 && Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (map->event == root && !map->override_redirect && window == 0) {
                    mappedMs =
                        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                    window = map->window;
                }
            }
            free(event);
        }
        if (window != 0 || xcb_connection_has_error(x)) {
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&watched, 1, static_cast<int>(std::max<long>(1, left.count())));
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fputs("map_watch: the program ended before it showed a window\n", stderr);
            return 1;
        }
    }
    if (window == 0) {
        std::fputs("map_watch: no window was mapped in time\n", stderr);
        EndChild(child);
        return 1;
    }
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    std::printf("mapped_ms %.2f window 0x%x width %d height %d\n", mappedMs, window,
                geometry != nullptr ? geometry->width : 0,
                geometry != nullptr ? geometry->height : 0);
    free(geometry);
    std::fflush(stdout);

    if (settleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        std::printf("vmhwm_kb %ld vmrss_kb %ld\n", StatusValueKb(child, "VmHWM:"),
                    StatusValueKb(child, "VmRSS:"));
        std::fflush(stdout);
    }
    EndChild(child);
    xcb_disconnect(x);
    return 0;
}
