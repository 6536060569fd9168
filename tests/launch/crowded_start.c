// Loaded with LD_PRELOAD into Wine's loader, this plays three things of the world around a Windows program that
// scripts/wine must live with, notes one thing that the program inherits, and counts the starts:
// - A start on which the kernel put a mapping over the page of Wine's shared user data, so that Wine gives up before
//   the program runs. The file named by RIG_CROWDED_STARTS counts how many more starts are crowded so.
// - One of Wine's services, which inherits the program's standard streams and outlives it. When RIG_LEFT_BEHIND_PID
//   names a file, the first process to start leaves a process behind that holds the streams until it is killed, and
//   writes its id there.
// - A program that a signal ends even where Wine would take the signal itself, as it takes SIGINT and SIGQUIT, when
//   RIG_DEFAULT_ACTIONS lists its number: Wine's handler for it is never installed.
// - The signals that the program started holding back, which Wine changes soon after. When RIG_STARTING_MASK names a
//   file, the first process to run writes them there, as /proc shows a mask.
// - When RIG_LOADER_STARTS names a file, each start of the program adds a line to it, whether Wine then gives up on it
//   or not, so that a start that Wine gave up on by chance is told from one that is still to come.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

static const unsigned long kSharedUserData = 0x7ffe0000;

static int TakeCrowdedStart(const char* path) {
    FILE* file = fopen(path, "r+");
    if (!file) return 0;
    int left = 0;
    int crowded = fscanf(file, "%d", &left) == 1 && left > 0;
    if (crowded) {
        rewind(file);
        fprintf(file, "%d\n", left - 1);
        fflush(file);
        ftruncate(fileno(file), ftell(file));
    }
    fclose(file);
    return crowded;
}

static void LeaveAProcessBehind(const char* path) {
    pid_t child = fork();
    if (child == 0) {
        setsid();
        for (;;) pause();
    }
    FILE* file = fopen(path, "w");
    if (file) {
        fprintf(file, "%d\n", (int)child);
        fclose(file);
    }
}

static void NoteTheStartingMask(const char* path) {
    int file = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (file < 0) return;
    sigset_t held;
    sigprocmask(SIG_BLOCK, NULL, &held);
    unsigned long long mask = 0;
    for (int number = 1; number < 64; ++number) {
        if (sigismember(&held, number) == 1) mask |= 1ULL << (number - 1);
    }
    dprintf(file, "%llx\n", mask);
    close(file);
}

static void NoteAStart(const char* path) {
    int file = open(path, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file < 0) return;
    dprintf(file, "start\n");
    close(file);
}

static int playing;

static int LeftAtItsDefault(int number) {
    const char* listed = getenv("RIG_DEFAULT_ACTIONS");
    for (char* end; listed && *listed; listed = *end ? end + 1 : end) {
        if (strtol(listed, &end, 10) == number) return 1;
        if (end == listed) return 0;
    }
    return 0;
}

int sigaction(int number, const struct sigaction* action, struct sigaction* old) {
    static int (*next)(int, const struct sigaction*, struct sigaction*);
    if (!next) next = (int (*)(int, const struct sigaction*, struct sigaction*))dlsym(RTLD_NEXT, "sigaction");
    if (playing && action && LeftAtItsDefault(number)) return next(number, NULL, old);
    return next(number, action, old);
}

// Only Wine's loader plays, once it has made itself again with WINELOADERNOEXEC set, as it does at each start. The
// launcher and whatever else sees LD_PRELOAD are left alone.
static int IsWinesLoader(void) {
    if (!getenv("WINELOADERNOEXEC")) return 0;
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return 0;
    exe[length] = '\0';
    const char* name = strrchr(exe, '/');
    return name && strcmp(name + 1, "wine64") == 0;
}

__attribute__((constructor)) static void Play(void) {
    if (!IsWinesLoader()) return;
    playing = 1;
    const char* starts = getenv("RIG_LOADER_STARTS");
    if (starts) NoteAStart(starts);
    const char* crowded = getenv("RIG_CROWDED_STARTS");
    if (crowded && TakeCrowdedStart(crowded)) {
        mmap((void*)kSharedUserData, 0x1000, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        return;
    }
    // The program runs. What it starts, Wine's services among them, starts as usual.
    unsetenv("RIG_CROWDED_STARTS");
    unsetenv("RIG_LOADER_STARTS");
    const char* mask = getenv("RIG_STARTING_MASK");
    if (mask) {
        NoteTheStartingMask(mask);
        unsetenv("RIG_STARTING_MASK");
    }
    const char* behind = getenv("RIG_LEFT_BEHIND_PID");
    if (behind) {
        LeaveAProcessBehind(behind);
        unsetenv("RIG_LEFT_BEHIND_PID");
    }
}
