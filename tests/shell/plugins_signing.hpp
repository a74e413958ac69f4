/*
 * Runs the external tools the updater tests need and waits for them where a result is required.
 * Key making and signing go through run_program, which returns once the tool has exited with
 * status 0, so the files named on its command line can be used straight after the call. The HTTPS
 * server is the exception: it keeps running as a child process, reports its port through a pipe
 * and is stopped by the destructor. Every failure to start is thrown as a runtime_error.
 */
#pragma once
// Throw-away minisign keys and signatures made with Debian's minisign program, and a
// loopback HTTPS file server (python3) with a throw-away certificate made by openssl.
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

extern char** environ;

namespace zelvoft::test {

// Runs a program (found on PATH) with its output discarded and waits for it.
inline void run_program(std::vector<std::string> argv) {
    // These pointers borrow the strings in argv, so argv must stay unchanged until the spawn below
    // has returned.
    std::vector<char*> raw;
    for (auto& argument : argv) raw.push_back(argument.data());
    // The spawn call finds the end of the arguments by this null pointer.
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // The spawn call returns its error number instead of setting errno.
    const int error = posix_spawnp(&child, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal counts as failed too, as it has no exit status to read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
}

inline std::string base64_of(const std::string& text) {
    // The length from libsodium includes a terminating NUL: 3 bytes of text need 4 characters and
    // give 5 here. The last resize drops that NUL again.
    std::string encoded(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encoded.size() - 1);
    return encoded;
}

struct MinisignKeys {
    std::filesystem::path public_key;
    std::filesystem::path secret_key;
};

inline MinisignKeys make_minisign_keys(const std::filesystem::path& folder, const std::string& name) {
    MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key")};
    // The -W option makes a key without a password, so signing later does not stop to ask for one.
    run_program({"minisign", "-G", "-W", "-p", keys.public_key.string(), "-s", keys.secret_key.string()});
    return keys;
}

// Signs file into file + ".minisig" and answers that path.
inline std::filesystem::path minisign_file(const MinisignKeys& keys, const std::filesystem::path& file,
                                           bool legacy = false,
                                           const std::string& trusted_comment = "timestamp:1 file:package") {
    std::vector<std::string> argv{"minisign",      "-S", "-s",         keys.secret_key.string(), "-t",
                                  trusted_comment, "-m", file.string()};
    // Position 2 is just behind "-S", giving "minisign -S -l -s ...".
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    run_program(argv);
    return file.string() + ".minisig";
}

// Serves a folder over HTTPS on 127.0.0.1 until destroyed.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(const std::filesystem::path& folder) : certificate_(keys_.path() / "cert.pem") {
        const auto key = keys_.path() / "key.pem";
        run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key.string(), "-out",
                     certificate_.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:localhost"});
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
        std::vector<std::string> argv{"python3", std::string(ZELVOFT_TEST_DATA_DIR) + "/plugins_https_server.py",
                                      folder.string(), certificate_.string(), key.string()};
        std::vector<char*> raw;
        for (auto& argument : argv) raw.push_back(argument.data());
        raw.push_back(nullptr);
        const int error = posix_spawnp(&pid_, "python3", &actions, nullptr, raw.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its write end, or the read below would never see the end of the
        // pipe if the server exits without printing a line.
        close(pipe_ends[1]);
        if (error != 0) throw std::runtime_error("cannot start python3");
        // The server's first line is its port; reading it waits until the server listens.
        FILE* output = fdopen(pipe_ends[0], "r");
        char line[64] = {};
        if (!fgets(line, sizeof line, output)) throw std::runtime_error("the HTTPS server did not start");
        fclose(output);
        // The conversion stops at the line end, so "43127\n" gives 43127.
        port_ = std::stoi(line);
    }
    ~LoopbackHttpsServer() {
        kill(pid_, SIGTERM);
        int status = 0;
        // Waiting collects the child, so it has ended before the members are destroyed.
        waitpid(pid_, &status, 0);
    }

    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + "/" + path; }
    const std::filesystem::path& certificate() const { return certificate_; }

private:
    // Must stay declared before certificate_, whose initializer takes its path from this folder.
    TempFolder keys_;
    std::filesystem::path certificate_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace zelvoft::test
