#pragma once

// A process that runs brains from strangers restricts itself with the kernel's own means: Landlock
// for the file system, a seccomp filter for system calls, a memory limit and no new privileges.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace skitterun {

inline constexpr std::uint64_t DefaultMemoryLimitMb = 1024;
inline constexpr std::uint64_t MostMemoryMb = std::uint64_t{1} << 20;  // a tebibyte

// What this kernel offers a sandbox.
struct TSandboxSupport {
  int landlockAbi = 0;   // 0: no Landlock
  bool seccomp = false;  // filters that can trap a call
};

TSandboxSupport ProbeSandbox();

// Why a sandbox cannot be had with `support`, in words for the user; empty when it can.
std::string SandboxMissing(const TSandboxSupport& support);

// The process could not restrict itself; the text says why.
class TSandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TSandboxRules {
  // Folders (everything beneath) and files the process may still read, besides the system's
  // libraries; nothing can be written anywhere.
  std::vector<std::filesystem::path> readable;
  // On top of the private memory the process holds as it enters.
  std::uint64_t memoryLimitMb = DefaultMemoryLimitMb;
  // Hears the number of a forbidden system call in the signal handler that then ends the process
  // by SIGSYS: only what is safe in a signal handler.
  void (*forbidden)(int call) = nullptr;
};

// Restricts this process, which must have a single thread, and everything it starts, for good.
// Raises TSandboxError.
void EnterSandbox(const TSandboxRules& rules);

// The folders `files` sit in, and those their links lead to: Landlock judges a link by its target.
std::vector<std::filesystem::path> FoldersOf(const std::vector<std::filesystem::path>& files);

// Where the system's libraries are, and the folders of those this process has loaded.
std::vector<std::filesystem::path> LibraryFolders();

// "socket" for a call the sandbox forbids; null for any other. Safe in a signal handler.
const char* ForbiddenCallName(int call);

// "made a forbidden system call (socket)".
std::string ForbiddenCallText(int call);

}  // namespace skitterun
