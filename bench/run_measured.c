// SPDX-License-Identifier: MIT
/* Runs a program to its end and reports its wall time and peak memory:
 *     run_measured [--timeout-s N] -- PROGRAM [ARGUMENT...]
 * prints
 *     wall_ms <milliseconds> maxrss_kb <peak resident> exit <status> cpu_ms <user + system>
 * The peak and the processor time come from wait4's rusage of the one child. A launcher this small
 * matters: at exec the kernel counts the peak of the memory the child had
 * before it, so a child forked from a large process (a Python script) never
 * reports less than that process's size. The program's output goes nowhere;
 * an alarm ends it after the timeout (60 s unless given). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    unsigned timeout = 60;
    int first = 1;
    for (; first < argc; ++first) {
        if (strcmp(argv[first], "--timeout-s") == 0 && first + 1 < argc) {
            timeout = (unsigned)atoi(argv[++first]);
        } else if (strcmp(argv[first], "--") == 0) {
            ++first;
            break;
        }
    }
    if (first >= argc) {
        fputs("usage: run_measured [--timeout-s N] -- PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    const int quiet = open("/dev/null", O_RDWR);
    const double start = NowMs();
    const pid_t child = fork();
    if (child == 0) {
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        alarm(timeout);
        execvp(argv[first], argv + first);
        _exit(127);
    }
    if (child < 0) {
        perror("run_measured: fork");
        return 2;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
        perror("run_measured: wait4");
        return 2;
    }
    const double wall = NowMs() - start;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const double cpu = (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
    printf("wall_ms %.3f maxrss_kb %ld exit %d cpu_ms %.3f\n", wall, usage.ru_maxrss, code, cpu);
    return 0;
}
