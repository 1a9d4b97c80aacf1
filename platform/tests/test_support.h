#pragma once

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform::testing {

// A build under ThreadSanitizer (the tsan preset). The few tests that cannot mean anything there
// skip themselves under it, each with its reason.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitizer_build = true;
#else
inline constexpr bool thread_sanitizer_build = false;
#endif

// WebKit's processes and JavaScriptCore are not built with ThreadSanitizer: it reports races
// inside them and slows them past every bound, so tests of real web pages skip under it.
inline constexpr char webkit_under_thread_sanitizer[] =
    "WebKit and JavaScriptCore are not instrumented for ThreadSanitizer";

// Sets (or, with nothing, unsets) an environment variable for the scope of a test.
class Scoped_env {
public:
    Scoped_env(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        apply(value);
    }
    ~Scoped_env() { apply(old_); }
    Scoped_env(const Scoped_env&) = delete;
    Scoped_env& operator=(const Scoped_env&) = delete;

private:
    void apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

// A fresh directory, removed with everything in it at the end of the test.
class Temp_dir {
public:
    Temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velk-test-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
    }
    ~Temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Temp_dir(const Temp_dir&) = delete;
    Temp_dir& operator=(const Temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A one-way signal between processes: a byte through a pipe.
class Pipe_signal {
public:
    Pipe_signal() { (void)!::pipe(fds_); }
    ~Pipe_signal() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe_signal(const Pipe_signal&) = delete;
    Pipe_signal& operator=(const Pipe_signal&) = delete;

    void notify() { (void)!::write(fds_[1], "x", 1); }
    bool await(int timeout_ms) {
        pollfd readable{fds_[0], POLLIN, 0};
        char byte;
        return ::poll(&readable, 1, timeout_ms) == 1 && ::read(fds_[0], &byte, 1) == 1;
    }

private:
    int fds_[2] = {-1, -1};
};

// A forked child that runs `body` and ends with its result, without running any of the
// parent's exit handlers. A child still running at the end of the test is killed.
class Forked_child {
public:
    explicit Forked_child(const std::function<int()>& body) : pid_(::fork()) {
        if (pid_ == 0) {
            ::_exit(body());
        }
    }
    ~Forked_child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    Forked_child(const Forked_child&) = delete;
    Forked_child& operator=(const Forked_child&) = delete;

    pid_t pid() const { return pid_; }

    // The child's exit status, or -1 when it did not exit normally.
    int wait() {
        int status = 0;
        const pid_t waited = ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_;
};

// Catches what is written on standard error (file descriptor 2) while it lives.
class Stderr_capture {
public:
    Stderr_capture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~Stderr_capture() {
        restore();
        std::fclose(file_);
    }
    Stderr_capture(const Stderr_capture&) = delete;
    Stderr_capture& operator=(const Stderr_capture&) = delete;

    // Ends the capture and gives what was caught.
    std::string text() {
        restore();
        std::string caught;
        std::rewind(file_);
        for (int c; (c = std::fgetc(file_)) != EOF;) {
            caught.push_back(static_cast<char>(c));
        }
        return caught;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

}  // namespace platform::testing
