#pragma once
// Runs a program (by default quillpost-tool) as a child process and returns
// its exit status and standard output; standard error stays the test's.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quill::test {

struct TToolResult {
  int status;  // -1 when it did not end normally
  std::string out;
};

// args[0] is looked up on PATH.
inline TToolResult RunProgram(std::vector<std::string> args) {
  int fd[2];
  if (pipe(fd) != 0) return {-1, ""};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    close(fd[1]);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(fd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// quillpost-tool of this build with args.
inline TToolResult RunTool(std::vector<std::string> args) {
  args.insert(args.begin(), QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool");
  return RunProgram(std::move(args));
}

}  // namespace quill::test
