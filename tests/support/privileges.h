// Tests that need a folder the program cannot write. Such a folder is made with chmod, but
// root (as in a CI container) passes every permission check of the file system; these
// helpers take that power away, so the permissions count for root as for any user.
#pragma once

#include <filesystem>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lilan::testing {

// The capabilities that let a process read, write and search files regardless of their
// permissions.
inline constexpr int kFileOverrideCapabilities[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};

// While it lives, this process obeys file permissions; afterwards it has its powers back.
class WithoutFileOverride {
public:
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (int cap : kFileOverrideCapabilities)
            lowered[0].effective &= ~(1u << cap);
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutFileOverride() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool lowered_ = false;
};

// For a child process, between fork and exec: the program it starts never gets those
// powers, not even as root. Only system calls, as is safe after fork. A process without
// the powers cannot drop them and needs not.
inline void dropFileOverrideForGood() {
    for (int cap : kFileOverrideCapabilities)
        ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}

// A folder made read-only for as long as this lives, writable again afterwards, so that the
// temporary folder holding it can be removed even when a test stopped half-way.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
    }
    ~ReadOnlyFolder() { ::chmod(folder_.c_str(), 0755); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::filesystem::path folder_;
};

} // namespace lilan::testing
