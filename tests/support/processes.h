// Running the command, or any program, as a child with its standard streams
// in files: no shell between, so arguments pass exactly as given.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace kestrova::testing {

struct ChildFiles {
    std::string In = "/dev/null";
    std::string Out = "/dev/null";
    std::string Err = "/dev/null";
};

// Starts args[0] (a path, or a name looked for on the PATH) with the
// arguments after it and the environment entries added to this process's;
// the interrupts take their default action in it, whatever the test runner
// does with them. -1 when it could not start.
inline pid_t StartProgram(const std::vector<std::string>& args, const ChildFiles& files,
                          const std::vector<std::string>& environment = {}) {
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> added = environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    for (std::string& entry : added) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files.In.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, files.Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, files.Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t interrupts, none;
    sigemptyset(&interrupts);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signal);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &interrupts);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

struct ChildEnd {
    int Status = -1;  // the exit status, -1 when it did not exit
    int Signal = 0;   // the signal that ended it, 0 when none did
};

inline ChildEnd WaitForProgram(pid_t pid) {
    ChildEnd end;
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return end;
    if (WIFEXITED(status)) end.Status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.Signal = WTERMSIG(status);
    return end;
}

}  // namespace kestrova::testing
