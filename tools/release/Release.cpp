// The maker's release tool for online updates (not shipped to shops):
//   tw_release keygen <secret key file>         makes a key pair; prints the public key
//   tw_release publickey <secret key file>      prints the public key again
//   tw_release manifest <secret key file> <version> <address folder> <main file> [<file>...]
//       prints the signed version file of a release: the version number, then for each file
//       its address (the folder's address plus the file's name), size and SHA-256, then the
//       signature of all of that
//   tw_release verify <public key> <version file>
//       checks the signature, and each listed file found beside the version file by its name
// The public key (64 hex digits) is the build setting TILLWRIGHT_UPDATE_PUBLIC_KEY. Keep the
// secret key file off the web server and out of the repository.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <sodium.h>
#include <sstream>
#include <string>
#include <strings.h>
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

// What a version file's signature signs: this prefix, then every byte before the signature
// line. Renovex checks the same.
const std::string kSignaturePrefix = "Renovex release manifest\n";

std::string BaseName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Size and SHA-256 of a file, read in pieces so that a large program costs no memory.
bool Digest(const std::string& path, unsigned long long& size, std::string& hex)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<char> buffer(1 << 16);
    size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize n = in.gcount();
        if (n > 0) {
            crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(n));
            size += static_cast<unsigned long long>(n);
        }
    }
    if (in.bad())
        return false;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    hex = Hex(digest, sizeof digest);
    return true;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsMainFileName(const std::string& name)
{
    return name.size() == std::string("Tillwright").size() + 4 && name.rfind("Tillwright", 0) == 0 &&
           Lower(name) != "tillwright.old" && name.find_first_of("/\\") == std::string::npos;
}

// What Renovex stores in a shop's program folder: a plain file name that is none of the
// program's own files, the data folder, a database or a version file. A name that Renovex
// refuses would make every shop refuse the whole release. '#', '?' and '%' mean something
// else in an address, so the file would not be fetched under its name.
const char* NameFault(const std::string& name, bool main)
{
    if (name.empty() || name[0] == '.')
        return "not a plain file name";
    for (const unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == ' ' || c == '\\')
            return "not a plain file name";
        if (c == '#' || c == '?' || c == '%')
            return "'#', '?' and '%' cannot stand in an address";
    }
    if (main)
        return IsMainFileName(name) ? nullptr
                                    : "the main file must be named Tillwright plus four characters (Tillwright.new)";
    const std::string lower = Lower(name);
    for (const char* reserved : {"tillwright", "tillwright.old", "data", "version.txt", "renovex.installed"}) {
        if (lower == reserved)
            return "a name of the program's own, which a release may not replace";
    }
    if (IsMainFileName(name))
        return "a main file's name, which only the main file may have";
    if (EndsWith(lower, ".part") || EndsWith(lower, ".tlwr") || EndsWith(lower, ".posr"))
        return "a download's or a database's name, which a release may not replace";
    return nullptr;
}

// The version file is GBK (or ASCII), as both programs read it; names arrive here in UTF-8.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.assign(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const bool ok = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0 &&
                    ::iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<size_t>(-1);
    ::iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return ok;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The version a main program file was built as, from the "@(#)Tillwright 3.5.6" it carries,
// without dots; empty when it carries none.
std::string ProgramFileVersion(const std::string& path, std::string& dotted)
{
    std::ifstream in(path, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string mark = "@(#)Tillwright ";
    const size_t at = content.find(mark);
    if (at == std::string::npos)
        return std::string();
    std::string digits;
    for (size_t i = at + mark.size(); i < content.size(); ++i) {
        const char c = content[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != '.')
            break;
        dotted += c;
    }
    return digits;
}

int Manifest(const std::string& keyPath, const std::string& version, std::string folder, int count, char** files)
{
    // Both programs read it as a number that fits an int.
    if (version.empty() || version.find_first_not_of("0123456789") != std::string::npos ||
        std::strtoull(version.c_str(), nullptr, 10) > 2147483647ULL) {
        std::fprintf(stderr, "the version is a number without dots (356 for 3.5.6)\n");
        return 1;
    }
    if (folder.empty() || folder.find_first_of(" \t\r\n") != std::string::npos) {
        std::fprintf(stderr, "the address folder must be an address without blanks\n");
        return 1;
    }
    if (folder.back() != '/')
        folder += '/';
    // The installed program compares the server's number with its own, so the two must agree.
    std::string dotted;
    const std::string built = ProgramFileVersion(files[0], dotted);
    if (!built.empty() && std::strtoull(built.c_str(), nullptr, 10) != std::strtoull(version.c_str(), nullptr, 10)) {
        std::fprintf(stderr,
                     "%s was built as version %s, not %s: raise the version in the top CMakeLists.txt "
                     "(project(Tillwright VERSION ...)) and build it again\n",
                     files[0], dotted.c_str(), version.c_str());
        return 1;
    }
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    if (!ReadSecretKey(keyPath, secret))
        return 1;
    std::string text = version + "\r\n";
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const std::string name = BaseName(files[i]);
        for (const std::string& earlier : names) {
            if (strcasecmp(earlier.c_str(), name.c_str()) == 0) {
                std::fprintf(stderr, "%s: a second file of that name\n", files[i]);
                sodium_memzero(secret, sizeof secret);
                return 1;
            }
        }
        names.push_back(name);
        unsigned long long size = 0;
        std::string hash;
        if (const char* fault = NameFault(name, i == 0)) {
            std::fprintf(stderr, "%s: %s\n", files[i], fault);
            sodium_memzero(secret, sizeof secret);
            return 1;
        }
        if (!IsRegularFile(files[i]) || !Digest(files[i], size, hash)) {
            std::fprintf(stderr, "cannot read %s\n", files[i]);
            sodium_memzero(secret, sizeof secret);
            return 1;
        }
        std::string address;
        if (!Convert("GBK", "UTF-8", folder + name, address)) {
            std::fprintf(stderr, "%s: the address has characters that GBK does not hold\n", files[i]);
            sodium_memzero(secret, sizeof secret);
            return 1;
        }
        text += address + " " + std::to_string(size) + " " + hash + "\r\n";
    }
    const std::string message = kSignaturePrefix + text;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret);
    sodium_memzero(secret, sizeof secret);
    text += "signature " + Hex(signature, sizeof signature) + "\r\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int Verify(const std::string& keyHex, const std::string& versionFile)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    if (!FromHex(keyHex, publicKey, sizeof publicKey)) {
        std::fprintf(stderr, "the public key must be 64 hex digits\n");
        return 1;
    }
    Bytes content;
    if (!ReadAll(versionFile, content)) {
        std::fprintf(stderr, "cannot read %s\n", versionFile.c_str());
        return 1;
    }
    std::string text(content.begin(), content.end());
    std::string body = text;
    if (!body.empty() && body.back() == '\n')
        body.pop_back();
    const size_t lastStart = body.find_last_of('\n') == std::string::npos ? 0 : body.find_last_of('\n') + 1;
    std::string last = body.substr(lastStart);
    if (!last.empty() && last.back() == '\r')
        last.pop_back();
    const std::string signedPart = text.substr(0, lastStart);
    unsigned char signature[crypto_sign_BYTES];
    const std::string message = kSignaturePrefix + signedPart;
    const bool signedWell =
        last.rfind("signature ", 0) == 0 && FromHex(last.substr(10), signature, sizeof signature) &&
        crypto_sign_verify_detached(signature, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    publicKey) == 0;
    std::printf("%s signature of %s\n", signedWell ? "good" : "BAD ", versionFile.c_str());
    int failures = signedWell ? 0 : 1;
    const std::string folder = versionFile.find('/') == std::string::npos
                                   ? std::string()
                                   : versionFile.substr(0, versionFile.find_last_of('/') + 1);
    std::istringstream lines(signedPart);
    std::string line;
    std::getline(lines, line); // the version number
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, size, hash;
        fields >> address >> size >> hash;
        std::string name;
        if (!Convert("UTF-8", "GBK", BaseName(address), name))
            name = BaseName(address);
        unsigned long long actualSize = 0;
        std::string actualHash;
        if (!Digest(folder + name, actualSize, actualHash)) {
            std::printf("---- %s (not beside the version file)\n", name.c_str());
            continue;
        }
        const bool ok = std::to_string(actualSize) == size && hash.size() == 64 &&
                        sodium_memcmp(actualHash.data(), hash.data(), 64) == 0;
        std::printf("%s %s\n", ok ? "good" : "BAD ", name.c_str());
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
    if (command == "manifest" && argc >= 6)
        return Manifest(argv[2], argv[3], argv[4], argc - 5, argv + 5);
    if (command == "verify" && argc == 4)
        return Verify(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: %s keygen <secret key file>\n"
                 "       %s publickey <secret key file>\n"
                 "       %s manifest <secret key file> <version> <address folder> <main file> [<file>...]\n"
                 "       %s verify <public key hex> <version file>\n",
                 argv[0], argv[0], argv[0], argv[0]);
    return 2;
}
