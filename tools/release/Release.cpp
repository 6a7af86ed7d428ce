// The maker's release tool for online updates (not shipped to shops):
//   tw_release keygen <secret key file>         makes a key pair; prints the public key
//   tw_release publickey <secret key file>      prints the public key again
//   tw_release sign <secret key file> <file>... writes <file>.sig beside each file
//   tw_release verify <public key> <file>...    checks each file against <file>.sig
// The public key (64 hex digits) is the build setting TILLWRIGHT_UPDATE_PUBLIC_KEY. Keep the
// secret key file off the web server and out of the repository.
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

bool ReadAll(const std::string& path, Bytes& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Hex(const unsigned char* data, size_t size)
{
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

bool FromHex(const std::string& hex, unsigned char* out, size_t size)
{
    size_t length = 0;
    return sodium_hex2bin(out, size, hex.data(), hex.size(), " \r\n", &length, nullptr) == 0 && length == size;
}

bool ReadSecretKey(const std::string& path, unsigned char (&secret)[crypto_sign_SECRETKEYBYTES])
{
    Bytes text;
    if (!ReadAll(path, text)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    if (!FromHex(std::string(text.begin(), text.end()), secret, sizeof secret)) {
        std::fprintf(stderr, "%s is not a secret key file\n", path.c_str());
        return false;
    }
    return true;
}

int KeyGen(const std::string& path)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(publicKey, secret);
    // Only the owner may read it, and an existing key is never overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "cannot create %s (does it exist already?)\n", path.c_str());
        return 1;
    }
    const std::string text = Hex(secret, sizeof secret) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    sodium_memzero(secret, sizeof secret);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("%s\n", Hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

int PublicKey(const std::string& path)
{
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    if (!ReadSecretKey(path, secret))
        return 1;
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(publicKey, secret);
    sodium_memzero(secret, sizeof secret);
    std::printf("%s\n", Hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

int Sign(const std::string& keyPath, int count, char** files)
{
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    if (!ReadSecretKey(keyPath, secret))
        return 1;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string file = files[i];
        Bytes data;
        unsigned char signature[crypto_sign_BYTES];
        if (!ReadAll(file, data)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            ++failures;
            continue;
        }
        crypto_sign_detached(signature, nullptr, data.data(), data.size(), secret);
        std::ofstream out(file + ".sig", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(signature), sizeof signature);
        if (!out) {
            std::fprintf(stderr, "cannot write %s.sig\n", file.c_str());
            ++failures;
            continue;
        }
        std::printf("signed %s\n", file.c_str());
    }
    sodium_memzero(secret, sizeof secret);
    return failures ? 1 : 0;
}

int Verify(const std::string& keyHex, int count, char** files)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    if (!FromHex(keyHex, publicKey, sizeof publicKey)) {
        std::fprintf(stderr, "the public key must be 64 hex digits\n");
        return 1;
    }
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const std::string file = files[i];
        Bytes data, signature;
        const bool ok = ReadAll(file, data) && ReadAll(file + ".sig", signature) &&
                        signature.size() == crypto_sign_BYTES &&
                        crypto_sign_verify_detached(signature.data(), data.data(), data.size(), publicKey) == 0;
        std::printf("%s %s\n", ok ? "good" : "BAD ", file.c_str());
        failures += ok ? 0 : 1;
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return KeyGen(argv[2]);
    if (command == "publickey" && argc == 3)
        return PublicKey(argv[2]);
    if (command == "sign" && argc >= 4)
        return Sign(argv[2], argc - 3, argv + 3);
    if (command == "verify" && argc >= 4)
        return Verify(argv[2], argc - 3, argv + 3);
    std::fprintf(stderr,
                 "usage: %s keygen <secret key file>\n"
                 "       %s publickey <secret key file>\n"
                 "       %s sign <secret key file> <file>...\n"
                 "       %s verify <public key hex> <file>...\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
