#include "syscall_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <future>
#include <thread>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned this_architecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned this_architecture = AUDIT_ARCH_AARCH64;
#else
#error "syscall_filter.cpp knows no audit architecture for this machine"
#endif

// Loads the architecture, lets calls of any other through, then loads the
// call's number; the caller's instructions follow.
#define FILTER_PROLOGUE                                                                                             \
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),                                        \
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_architecture, 1, 0), BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW), \
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr))

// A filter that gives `verdict` for each of the calls `numbers` and lets all
// else through.
long install(std::initializer_list<long> numbers, unsigned verdict, unsigned flags)
{
    std::vector<sock_filter> instructions{FILTER_PROLOGUE};
    // One test for each call, jumping to the verdict past the later tests and
    // the "allow" that ends them.
    unsigned char past = static_cast<unsigned char>(numbers.size());
    for (const long number : numbers)
        instructions.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), past--, 0));
    instructions.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    instructions.push_back(BPF_STMT(BPF_RET | BPF_K, verdict));
    sock_fprog program{static_cast<unsigned short>(instructions.size()), instructions.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program);
}

// Hands each of the calls `numbers` of this thread (and of the processes it
// starts) to a watcher thread, which answers with answer(request): an error
// number fails the call, 0 lets it go on. The watcher is started before the
// filter, which binds only the thread that installs it: the watcher's own
// calls go through unheld.
bool watch_calls(std::initializer_list<long> numbers, std::function<int(const seccomp_notif& request)> answer)
{
    std::promise<int> listener_promise;
    std::future<int> listener_future = listener_promise.get_future();
    std::thread([answer = std::move(answer), listener = std::move(listener_future)]() mutable {
        const int fd = listener.get();
        if (fd < 0)
            return;
        for (;;) {
            seccomp_notif request{};
            if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                return;
            }
            const int error = answer(request);
            seccomp_notif_resp response{};
            response.id = request.id;
            if (error == 0)
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            else
                response.error = -error;
            ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &response);
        }
    }).detach();
    const long listener = install(numbers, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER);
    listener_promise.set_value(static_cast<int>(listener));
    return listener >= 0;
}

// The NUL-terminated name at address in this process, which stays put while
// the held call waits. Copied by the kernel, which knows that the held thread
// wrote it before the call (a sanitizer watching plain reads would not), page
// by page so that the end of a mapping ends the copy instead of failing it.
std::string name_of(std::uint64_t address)
{
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::string name;
    while (name.size() < 4096) {
        char chunk[256];
        const std::uint64_t to_page_end = page - address % page;
        iovec local{chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, to_page_end))};
        iovec remote{reinterpret_cast<void*>(address), local.iov_len};
        const ssize_t count = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        if (count <= 0)
            break;
        const std::string_view read(chunk, static_cast<std::size_t>(count));
        const std::size_t end = read.find('\0');
        name += read.substr(0, end);
        if (end != std::string_view::npos)
            break;
        address += static_cast<std::uint64_t>(count);
    }
    return name;
}

}  // namespace

bool make_pidfd_open_unavailable()
{
    return install({SYS_pidfd_open}, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA), 0) == 0;
}

bool act_at_each_openat(std::function<void(const std::string& name)> act)
{
    return watch_calls({SYS_openat}, [act = std::move(act)](const seccomp_notif& request) {
        act(name_of(request.data.args[1]));
        return 0;
    });
}

bool decide_each_program_start(std::function<int()> refuse)
{
    return watch_calls({SYS_execve, SYS_execveat},
                       [refuse = std::move(refuse)](const seccomp_notif&) { return refuse(); });
}
