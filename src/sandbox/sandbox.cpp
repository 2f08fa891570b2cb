#include "sandbox.h"

#include <fcntl.h>
#include <link.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>

#include "base/posix.h"

// Rights and scopes of Landlock ABIs newer than the system's headers.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

#ifndef SYS_SECCOMP
#define SYS_SECCOMP 1  // si_code of a seccomp trap
#endif

namespace skitterun {

namespace {

// Calls that reach past the process: the network, other processes' memory, signals and tracing,
// the kernel's own state, and changes to files that Landlock does not govern.
constexpr std::array ForbiddenNames{
    "socket",
    "socketpair",
    "socketcall",
    "ptrace",
    "process_vm_readv",
    "process_vm_writev",
    "pidfd_open",
    "pidfd_getfd",
    "pidfd_send_signal",
    "process_madvise",
    "process_mrelease",
    "kcmp",
    "perf_event_open",
    "bpf",
    "userfaultfd",
    "io_uring_setup",
    "io_uring_enter",
    "io_uring_register",
    "keyctl",
    "add_key",
    "request_key",
    "mount",
    "umount",
    "umount2",
    "pivot_root",
    "chroot",
    "unshare",
    "setns",
    "fsopen",
    "fsconfig",
    "fsmount",
    "fspick",
    "move_mount",
    "open_tree",
    "mount_setattr",
    "name_to_handle_at",
    "open_by_handle_at",
    "init_module",
    "finit_module",
    "delete_module",
    "kexec_load",
    "kexec_file_load",
    "reboot",
    "swapon",
    "swapoff",
    "acct",
    "quotactl",
    "iopl",
    "ioperm",
    "syslog",
    "settimeofday",
    "clock_settime",
    "adjtimex",
    "clock_adjtime",
    "sethostname",
    "setdomainname",
    "setrlimit",
    "migrate_pages",
    "move_pages",
    "chmod",
    "fchmod",
    "fchmodat",
    "chown",
    "fchown",
    "lchown",
    "fchownat",
    "utime",
    "utimes",
    "utimensat",
    "futimesat",
    "setxattr",
    "lsetxattr",
    "fsetxattr",
    "removexattr",
    "lremovexattr",
    "fremovexattr",
};

// Allowed only with the process itself as the target (the first argument).
constexpr std::array SignalNames{"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"};

#if defined(__x86_64__)
// Newer than the system's libseccomp knows by name.
constexpr std::array<std::pair<int, const char*>, 5> NewerCalls{{{452, "fchmodat2"},
                                                                 {463, "setxattrat"},
                                                                 {466, "removexattrat"},
                                                                 {467, "open_tree_attr"},
                                                                 {469, "file_setattr"}}};
#else
constexpr std::array<std::pair<int, const char*>, 0> NewerCalls{};
#endif

struct TNamedCall {
  int number = 0;
  const char* name = nullptr;
};

constexpr std::size_t MostNamed =
    ForbiddenNames.size() + SignalNames.size() + NewerCalls.size() + 4;

// Every call the filter can trap, by number, for the signal handler that names it.
struct TCallNames {
  std::array<TNamedCall, MostNamed> calls{};
  std::size_t count = 0;
  void Add(int number, const char* name) {
    if (number >= 0 && count < calls.size()) calls[count++] = {number, name};
  }
};

const TCallNames& CallNames() {
  static const TCallNames names = [] {
    TCallNames n;
    for (const char* name : ForbiddenNames) n.Add(seccomp_syscall_resolve_name(name), name);
    for (const char* name : SignalNames) n.Add(seccomp_syscall_resolve_name(name), name);
    for (const char* name : {"prlimit64", "clone", "ioctl", "truncate"})
      n.Add(seccomp_syscall_resolve_name(name), name);
    for (const auto& [number, name] : NewerCalls) n.Add(number, name);
    return n;
  }();
  return names;
}

void (*onForbidden)(int call) = nullptr;

// The filter traps rather than kills, so that the call can be named before the process ends the
// way the kernel would have ended it.
void OnTrapped(int, siginfo_t* info, void*) {
  if (info->si_code == SYS_SECCOMP && onForbidden) onForbidden(info->si_syscall);
  struct sigaction fallen {};
  fallen.sa_handler = SIG_DFL;
  sigaction(SIGSYS, &fallen, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGSYS);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  // A copy the brain forked may not signal itself either: its call is trapped again, and the
  // default action ends it just the same.
  raise(SIGSYS);
  _exit(128 + SIGSYS);
}

long LandlockAbi() {
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? abi : 0;
}

bool SeccompTraps() {
  std::uint32_t action = SECCOMP_RET_TRAP;
  return syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

// A number from a "Name:   123 kB" line of /proc/self/status, or -1.
long StatusNumber(std::string_view key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

struct TLandlockRuleset {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

void Refuse(const std::string& what, int error = errno) {
  throw TSandboxError(SystemError(what, error));
}

void RestrictFiles(const std::vector<std::filesystem::path>& readable, long abi) {
  TLandlockRuleset ruleset;
  ruleset.handledAccessFs =
      LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
      LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
      LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
      LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
      LANDLOCK_ACCESS_FS_MAKE_SYM;
  std::size_t size = sizeof ruleset.handledAccessFs;
  if (abi >= 2) ruleset.handledAccessFs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) ruleset.handledAccessFs |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) ruleset.handledAccessFs |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  if (abi >= 4) {
    // Handled with no port allowed: no TCP at all, should a socket be had some other way.
    ruleset.handledAccessNet = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
    size = offsetof(TLandlockRuleset, scoped);
  }
  if (abi >= 6) {
    ruleset.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
    size = sizeof ruleset;
  }
  const TFd rules(static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, size, 0)));
  if (!rules.valid()) Refuse("no Landlock rules");
  for (const std::filesystem::path& path : readable) {
    const TFd at(open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat info {};
    // What is not there cannot be read anyway.
    if (!at.valid() || fstat(at.get(), &info) != 0) continue;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE;
    if (S_ISDIR(info.st_mode)) beneath.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    beneath.parent_fd = at.get();
    if (syscall(SYS_landlock_add_rule, rules.get(), LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
      Refuse("no Landlock rule for " + path.string());
  }
  if (syscall(SYS_landlock_restrict_self, rules.get(), 0) != 0) Refuse("Landlock refused");
}

void LimitMemory(std::uint64_t megabytes) {
  // RLIMIT_DATA rather than RLIMIT_AS: reserved address space is not memory, and a sanitizer
  // reserves terabytes of it. On top of what is held already, so that the brains get it all.
  const long held = StatusNumber("VmData");
  if (held < 0) throw TSandboxError("the memory held cannot be read from /proc/self/status");
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0) Refuse("no memory limit");
  if (megabytes == 0 || megabytes > MostMemoryMb)
    throw TSandboxError("a memory limit of " + std::to_string(megabytes) + " MB is not 1.." +
                        std::to_string(MostMemoryMb));
  // Far from overflowing: the kilobytes held fit the address space, 2^47 bytes.
  const rlim_t wanted = static_cast<rlim_t>(held) * 1024 + static_cast<rlim_t>(megabytes) * 1048576;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  limit.rlim_max = limit.rlim_cur;
  if (setrlimit(RLIMIT_DATA, &limit) != 0) Refuse("no memory limit");
}

void AddRule(scmp_filter_ctx filter, std::uint32_t action, int call, unsigned count,
             const scmp_arg_cmp* compare = nullptr) {
  const int error = seccomp_rule_add_array(filter, action, call, count, compare);
  if (error != 0) Refuse("no seccomp rule", -error);
}

void FilterCalls(long abi) {
  const std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW),
                                                                seccomp_release);
  if (!filter) throw TSandboxError("no seccomp filter");
  // A 64-bit process may still make the calls of the 32-bit ABI, which this filter does not name.
  seccomp_attr_set(filter.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRAP);
  const auto number = [](const char* name) { return seccomp_syscall_resolve_name(name); };
  for (const char* name : ForbiddenNames) {
    const int call = number(name);
    if (call >= 0) AddRule(filter.get(), SCMP_ACT_TRAP, call, 0);
  }
  for (const auto& [call, name] : NewerCalls) AddRule(filter.get(), SCMP_ACT_TRAP, call, 0);
  // Landlock before its third ABI leaves truncation open.
  if (abi < 3) AddRule(filter.get(), SCMP_ACT_TRAP, number("truncate"), 0);
  const auto self = static_cast<scmp_datum_t>(getpid());
  for (const char* name : SignalNames) {
    const int call = number(name);
    const scmp_arg_cmp other = SCMP_A0_64(SCMP_CMP_NE, self);
    if (call >= 0) AddRule(filter.get(), SCMP_ACT_TRAP, call, 1, &other);
  }
  // Reading a limit is fine; setting one, the process's own or another's, is not.
  const scmp_arg_cmp setting = SCMP_A2_64(SCMP_CMP_NE, 0);
  AddRule(filter.get(), SCMP_ACT_TRAP, number("prlimit64"), 1, &setting);
  // Threads and copies of the process, but no namespaces of their own.
  for (const scmp_datum_t flag : {CLONE_NEWNS, CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                  CLONE_NEWUSER, CLONE_NEWPID, CLONE_NEWNET, CLONE_NEWTIME}) {
    const scmp_arg_cmp with = SCMP_A0_64(SCMP_CMP_MASKED_EQ, flag, flag);
    AddRule(filter.get(), SCMP_ACT_TRAP, number("clone"), 1, &with);
  }
  // Its flags are out of the filter's sight: the C library falls back on clone.
  AddRule(filter.get(), SCMP_ACT_ERRNO(ENOSYS), number("clone3"), 0);
  // Typing into the terminal that started the run.
  for (const scmp_datum_t request : {TIOCSTI, TIOCLINUX}) {
    const scmp_arg_cmp typing = SCMP_A1_64(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, request);
    AddRule(filter.get(), SCMP_ACT_TRAP, number("ioctl"), 1, &typing);
  }
  const int error = seccomp_load(filter.get());
  if (error != 0) Refuse("the seccomp filter was refused", -error);
}

}  // namespace

TSandboxSupport ProbeSandbox() {
  return {static_cast<int>(LandlockAbi()), SeccompTraps()};
}

std::string SandboxMissing(const TSandboxSupport& support) {
  std::string missing;
  if (support.landlockAbi < 1)
    missing =
        "the kernel does not offer Landlock (Linux 5.13 or later, with landlock among the "
        "security modules of its lsm= setting)";
  if (!support.seccomp) {
    missing += std::string(missing.empty() ? "" : ", and ") +
               "the kernel does not offer seccomp filters (CONFIG_SECCOMP_FILTER)";
  }
  return missing;
}

std::vector<std::filesystem::path> FoldersOf(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> folders;
  for (const std::filesystem::path& file : files) {
    const std::filesystem::path absolute = std::filesystem::absolute(file);
    folders.push_back(absolute.parent_path());
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(absolute, error);
    if (!error && target.parent_path() != folders.back()) folders.push_back(target.parent_path());
  }
  return folders;
}

std::vector<std::filesystem::path> LibraryFolders() {
  std::set<std::filesystem::path> folders{
      "/lib",           "/lib64",           "/usr/lib",        "/usr/lib64",
      "/usr/local/lib", "/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d"};
  // The loader searches these too, as they were when the process started.
  if (const char* paths = std::getenv("LD_LIBRARY_PATH")) {
    std::string_view rest = paths;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      if (folder.starts_with('/')) folders.emplace(folder);
      rest = colon == rest.npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') {
          static_cast<std::set<std::filesystem::path>*>(found)->insert(
              std::filesystem::path(info->dlpi_name).parent_path());
        }
        return 0;
      },
      &folders);
  return {folders.begin(), folders.end()};
}

void EnterSandbox(const TSandboxRules& rules) {
  const TSandboxSupport support = ProbeSandbox();
  if (const std::string missing = SandboxMissing(support); !missing.empty())
    throw TSandboxError(missing);
  // Landlock restricts the calling thread alone.
  if (StatusNumber("Threads") != 1)
    throw TSandboxError("a process with more than one thread cannot enter the sandbox");
  std::vector<std::filesystem::path> readable = LibraryFolders();
  readable.insert(readable.end(), rules.readable.begin(), rules.readable.end());
  // The process's own entries, which the C library and sanitizers read, and the harmless devices.
  for (const char* own : {"/proc/self", "/dev/null", "/dev/zero", "/dev/urandom", "/dev/random"})
    readable.emplace_back(own);
  (void)CallNames();  // built now, not first in the signal handler
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Refuse("no PR_SET_NO_NEW_PRIVS");
  LimitMemory(rules.memoryLimitMb);
  RestrictFiles(readable, support.landlockAbi);
  onForbidden = rules.forbidden;
  struct sigaction trapped {};
  trapped.sa_sigaction = OnTrapped;
  trapped.sa_flags = SA_SIGINFO;
  sigemptyset(&trapped.sa_mask);
  if (sigaction(SIGSYS, &trapped, nullptr) != 0) Refuse("no SIGSYS handler");
  FilterCalls(support.landlockAbi);
}

const char* ForbiddenCallName(int call) {
  const TCallNames& names = CallNames();
  for (std::size_t i = 0; i < names.count; ++i) {
    if (names.calls[i].number == call) return names.calls[i].name;
  }
  return nullptr;
}

std::string ForbiddenCallText(int call) {
  const char* name = ForbiddenCallName(call);
  return "made a forbidden system call (" +
         (name ? std::string(name) : "number " + std::to_string(call)) + ")";
}

}  // namespace skitterun
