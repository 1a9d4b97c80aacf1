/*
 * Reads the reader's PEM private key into a base::Ec_key and creates new keys. Each failure gives
 * an empty result with a message in `error`.
 */
#include "key_file.h"

#include <fstream>
#include <iterator>

namespace log_reader {

namespace fs = std::filesystem;

std::optional<base::Ec_key> load_private_key(const fs::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the key file " + path.string();
        return std::nullopt;
    }
    // The whole file is taken as the PEM text; a key that does not parse sets `error` and returns
    // empty.
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto key = base::Ec_key::from_private_pem(pem);
    if (!key)
        error = path.string() + " holds no unencrypted secp256k1 private key in PEM form";
    return key;
}

std::optional<base::Ec_key> write_new_private_key(const fs::path& path, std::string& error) {
    std::error_code exists_error;
    // An error from the existence check counts as not existing, so opening the stream below
    // decides.
    if (fs::exists(path, exists_error)) {
        error = path.string() + " exists already; a key file is never replaced";
        return std::nullopt;
    }
    auto key = base::Ec_key::generate();
    const std::string pem = key ? key->private_pem() : std::string();
    // An empty PEM covers both a failed generate and a key that cannot be written out.
    if (pem.empty()) {
        error = "cannot make a key pair";
        return std::nullopt;
    }
    std::ofstream out(path, std::ios::binary);
    std::error_code permission_error;
    // Owner-only before the key goes in.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                    permission_error);
    if (!out || permission_error) {
        error = "cannot write the key file " + path.string();
        return std::nullopt;
    }
    out << pem;
    // Closing flushes the text, so a failed write shows in the stream state checked next.
    out.close();
    if (!out) {
        error = "cannot write the key file " + path.string();
        return std::nullopt;
    }
    return key;
}

}  // namespace log_reader
