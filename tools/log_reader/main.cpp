// log_reader: prints the lines of the helper's log files, and makes the key pairs that the
// logs are enciphered for.

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "entry_filter.h"
#include "key_file.h"
#include "log_file_reader.h"

namespace {

// Filled by CLI11; level stays text until parse_level reads it, and thread is used only when -t
// was given, so 0 is a thread one can ask for.
struct Read_options {
    std::string key_path;
    std::string level = "0";
    std::string text;
    long long thread = 0;
    bool follow = false;
    std::vector<std::string> files;
};

struct Keygen_options {
    std::string private_key_path;
    std::string public_key_path;
};

// Reports bad use or a failed step on stderr and gives exit status 2.
int fail(const std::string& message) {
    fmt::print(stderr, "log_reader: {}\n", message);
    return 2;
}

// Writes the private key first and then takes the public key from it. The hex text goes to
// --public-out when given and always to stdout. If the public-key file fails, the private key file
// has already been written.
int make_key_pair(const Keygen_options& options) {
    std::string error;
    const auto key = log_reader::write_new_private_key(options.private_key_path, error);
    const auto public_key = key ? key->public_bytes() : std::nullopt;
    if (!public_key)
        return fail(error);
    const std::string hex = base::to_hex(*public_key);
    if (!options.public_key_path.empty()) {
        std::ofstream out(options.public_key_path);
        out << hex << '\n';
        if (!out)
            return fail("cannot write " + options.public_key_path);
    }
    fmt::print("{}\n", hex);
    return 0;
}

// Prints what passes the filter; returns whether the file read without an error.
bool print_file(const std::string& file,
                const base::Ec_key* key,
                const log_reader::Entry_filter& filter,
                bool follow) {
    // Cleared only by problems that is_error counts, so a file that merely ends early still reads
    // cleanly.
    bool clean = true;
    const log_reader::Decoder_handlers handlers{
        [&](log_reader::Log_entry entry) {
            if (!filter.accepts(entry))
                return;
            fmt::print("{}\n", entry.text);
            // Flushed per line when following, so each line shows as soon as it is read, even when
            // stdout is a pipe.
            if (follow)
                std::fflush(stdout);
        },
        [&](log_reader::Log_problem problem) {
            clean = clean && !log_reader::is_error(problem);
            fmt::print(stderr, "log_reader: {}: at offset {}: {}\n", file, problem.offset,
                       problem.message);
        }};
    // keep_going always says yes here, so following ends only when follow_log_file itself returns,
    // such as when the writer closes the log.
    if (follow)
        log_reader::follow_log_file(file, key, handlers, [] { return true; });
    else
        log_reader::read_log_file(file, key, handlers);
    return clean;
}

// Checks usage before any log is read: files given, one file with --follow, a level parse_level
// accepts, and a key that loads. Each failure exits with 2.
int read_files(const Read_options& options, bool thread_given) {
    if (options.files.empty())
        return fail("give one or more log files (or the keygen command); see --help");
    if (options.follow && options.files.size() != 1)
        return fail("--follow reads one file");
    const auto level = log_reader::parse_level(options.level);
    if (!level)
        return fail("unknown level " + options.level);
    std::optional<base::Ec_key> key;
    if (!options.key_path.empty()) {
        std::string error;
        key = log_reader::load_private_key(options.key_path, error);
        if (!key)
            return fail(error);
    }
    const log_reader::Entry_filter filter{
        *level, options.text, thread_given ? std::optional(options.thread) : std::nullopt};
    bool clean = true;
    for (const std::string& file : options.files) {
        if (options.files.size() > 1)
            fmt::print("== {}\n", file);
        // print_file comes first, so every file is read even after an earlier one failed.
        clean = print_file(file, key ? &*key : nullptr, filter, options.follow) && clean;
    }
    // 1 means at least one file had an error problem; bad use has already returned 2.
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "Prints the lines of the helper's log files (text logs, memory logs and their "
        "copies). Exit status: 0 read, 1 a file did not read cleanly, other: bad use."};
    Read_options read;
    app.add_option("-k,--key", read.key_path, "the reader's private key (PEM)");
    app.add_option("-l,--level", read.level, "lowest level shown: 0-6 or DEBUG ... FATAL");
    app.add_option("-g,--grep", read.text, "only lines that contain this text");
    auto* thread = app.add_option("-t,--thread", read.thread, "only lines of this thread id");
    app.add_flag("-f,--follow", read.follow,
                 "keep reading a text log as it grows, until its writer closes it");
    app.add_option("files", read.files, "log files");

    Keygen_options keygen;
    auto* keygen_command = app.add_subcommand(
        "keygen",
        "make a key pair: writes the private key (PEM) and prints the public key as "
        "the 128 hexadecimal digits that peer_key0 of section [log] in brask.cfg takes");
    keygen_command->add_option("-o,--out", keygen.private_key_path, "private key file to write")
        ->required();
    keygen_command->add_option("--public-out", keygen.public_key_path,
                               "also write the public key to this file");
    // At most one subcommand; without keygen, the options and files above form the read command.
    app.require_subcommand(0, 1);

    CLI11_PARSE(app, argc, argv);
    if (*keygen_command)
        return make_key_pair(keygen);
    // count() tells whether -t appeared, since read.thread is 0 both by default and for '-t 0'.
    return read_files(read, thread->count() > 0);
}
