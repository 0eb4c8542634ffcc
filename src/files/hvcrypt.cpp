#include "files/hvcrypt.h"

#include <errno.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <vector>

#include "files/hvcryptres.h"
#include "files/hvencode.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/trace.h"

namespace {

// Key-blob layouts: an 8-byte blob header (type, version, reserved, algorithm),
// then the RSA header ("RSA1" or "RSA2", bit length, public exponent), then the
// little-endian integers: the modulus, and for a private key the two primes, the
// two CRT exponents, the coefficient and the private exponent.
constexpr uint8_t kPublicKeyBlob = 0x06;
constexpr uint8_t kPrivateKeyBlob = 0x07;
constexpr uint8_t kBlobVersion = 2;
constexpr uint32_t kAlgRsaKeyExchange = 0x0000A400;
constexpr uint32_t kMagicPublic = 0x31415352;   // "RSA1"
constexpr uint32_t kMagicPrivate = 0x32415352;  // "RSA2"
constexpr size_t kBlobHeaderSize = 20;
constexpr int kKeyBits = 512;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct ParamBldFree {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};

uint32_t getLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

size_t privateBlobSize(uint32_t bits) { return kBlobHeaderSize + 2 * (bits / 8) + 5 * (bits / 16); }

// The key a blob holds, or null when the blob is not a key blob of this form.
EVP_PKEY* importKey(const uint8_t* blob, size_t length, bool isPrivate) {
    if (length < kBlobHeaderSize) return nullptr;
    if (blob[0] != (isPrivate ? kPrivateKeyBlob : kPublicKeyBlob) || blob[1] != kBlobVersion) return nullptr;
    if (getLe32(blob + 4) != kAlgRsaKeyExchange) return nullptr;
    if (getLe32(blob + 8) != (isPrivate ? kMagicPrivate : kMagicPublic)) return nullptr;
    uint32_t bits = getLe32(blob + 12);
    uint32_t exponent = getLe32(blob + 16);
    if (bits < 512 || bits > 16384 || bits % 16 != 0 || exponent == 0) return nullptr;
    const int m = static_cast<int>(bits / 8);
    const int h = static_cast<int>(bits / 16);
    if (length != (isPrivate ? privateBlobSize(bits) : kBlobHeaderSize + static_cast<size_t>(m)))
        return nullptr;

    const uint8_t* p = blob + kBlobHeaderSize;
    Bn n(BN_lebin2bn(p, m, nullptr));
    Bn e(BN_new());
    if (!n || !e || !BN_set_word(e.get(), exponent)) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    Bn parts[6];
    if (isPrivate) {
        p += m;
        const char* names[5] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
        for (int i = 0; i < 5; i++, p += h) {
            parts[i].reset(BN_lebin2bn(p, h, nullptr));
            if (!parts[i] || !OSSL_PARAM_BLD_push_BN(bld.get(), names[i], parts[i].get())) return nullptr;
        }
        parts[5].reset(BN_lebin2bn(p, m, nullptr));
        if (!parts[5] || !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, parts[5].get()))
            return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(bld.get()));
    if (!params) return nullptr;
    ResCryptProv ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), __FILE__, __LINE__);
    if (!ctx.get() || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, isPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) <= 0)
        return nullptr;
    return key;
}

// Decodes a stored key blob and imports its key.
EVP_PKEY* loadKey(const std::string& storedBlob, bool isPrivate) {
    MallocBuffer decoded;
    int n = hvencode::decode(storedBlob, decoded);
    if (n < 0 || !decoded) return nullptr;
    ResMalloc blob(decoded.release(), __FILE__, __LINE__);
    return importKey(static_cast<const uint8_t*>(blob.get()), static_cast<size_t>(n), isPrivate);
}

bool putBn(const EVP_PKEY* key, const char* name, uint8_t* out, int size) {
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &raw)) return false;
    Bn bn(raw);
    return BN_bn2lebinpad(bn.get(), out, size) == size;
}

// ---- the key file ----

// The most a key file can hold: the two key blobs of the largest RSA key the
// blob form describes (16,384 bits), encoded, with the comment lines.
constexpr size_t kMostKeyFileBytes = 64 * 1024;

// The key file lies beside data every user of the suite may write: a link in
// its place, a pipe, a device or a file larger than any key file is refused
// (ELOOP, ENXIO, EFBIG), never followed or read.
bool readWholeFile(const std::string& path, std::string& content, int& error) {
    error = platform::native::readWholeNoLinks(path, &content, kMostKeyFileBytes);
    return error == 0;
}

bool parseKeyFile(const std::string& content, std::string& encryptBlob, std::string& decryptBlob) {
    std::string enc, dec;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = line.substr(0, eq);
        if (name == "encrypt") enc = line.substr(eq + 1);
        if (name == "decrypt") dec = line.substr(eq + 1);
    }
    if (enc.empty() || dec.empty()) return false;
    encryptBlob = enc;
    decryptBlob = dec;
    return true;
}

// Writes a complete key file under a temporary name and links it into place, so
// that no reader ever sees half a file and an existing file is never replaced.
// The file takes the group of the folder it is made in, which may read it: every
// user of the suite reads the secrets the others stored. False with EEXIST in
// `error` when another writer came first.
bool createKeyFile(const std::string& path, const std::string& content, bool makeFolders, int& error) {
    const size_t slash = path.rfind('/');
    if (makeFolders && slash != std::string::npos && slash > 0) {
        error = platform::native::makeFolders(path.substr(0, slash), 0700);
        if (error != 0) return false;
    }
    error = platform::native::createWhole(path, content, 0640, true);
    return error == 0;
}

std::mutex gKeyFileMutex;
std::string gKeyFileProblem;  // why the last look for the key pair failed

bool keyFileFailed(const std::string& problem) {
    gKeyFileProblem = problem;
    return false;
}

}  // namespace

namespace hvcrypt {

std::string keyFilePath() {
    std::optional<std::string> configured = platform::getEnv(kKeyFileVariable);
    if (configured && !configured->empty()) return *configured;
    return platform::resolve(kKeyFileName, true).path;
}

bool generateKeyBlobs(std::string& encryptBlob, std::string& decryptBlob) {
    HV_TRACE("hvcrypt::generateKeyBlobs");
    ResCryptKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(kKeyBits)), __FILE__,
                    __LINE__);
    if (!key.get()) return false;

    const int m = kKeyBits / 8;
    const int h = kKeyBits / 16;
    BIGNUM* rawE = nullptr;
    if (!EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &rawE)) return false;
    Bn e(rawE);
    if (BN_num_bits(e.get()) > 32) return false;
    uint32_t exponent = static_cast<uint32_t>(BN_get_word(e.get()));

    std::vector<uint8_t> pub(kBlobHeaderSize + static_cast<size_t>(m));
    std::vector<uint8_t> priv(privateBlobSize(kKeyBits));
    for (auto* blob : {&pub, &priv}) {
        bool isPrivate = blob == &priv;
        uint8_t* b = blob->data();
        b[0] = isPrivate ? kPrivateKeyBlob : kPublicKeyBlob;
        b[1] = kBlobVersion;
        putLe32(b + 4, kAlgRsaKeyExchange);
        putLe32(b + 8, isPrivate ? kMagicPrivate : kMagicPublic);
        putLe32(b + 12, kKeyBits);
        putLe32(b + 16, exponent);
        if (!putBn(key.get(), OSSL_PKEY_PARAM_RSA_N, b + kBlobHeaderSize, m)) return false;
    }
    uint8_t* p = priv.data() + kBlobHeaderSize + m;
    const char* names[5] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                            OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2,
                            OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    for (int i = 0; i < 5; i++, p += h)
        if (!putBn(key.get(), names[i], p, h)) return false;
    bool ok = putBn(key.get(), OSSL_PKEY_PARAM_RSA_D, p, m);

    std::string enc, dec;
    ok = ok &&
         hvencode::encode(pub.data(), static_cast<int>(pub.size()), enc, hvencode::PackBase64,
                          hvencode::CompressZlib) &&
         hvencode::encode(priv.data(), static_cast<int>(priv.size()), dec, hvencode::PackBase64,
                          hvencode::CompressZlib);
    OPENSSL_cleanse(priv.data(), priv.size());
    if (!ok) return false;
    encryptBlob = enc;
    decryptBlob = dec;
    return true;
}

bool storedKeyBlobs(std::string& encryptBlob, std::string& decryptBlob) {
    HV_TRACE("hvcrypt::storedKeyBlobs");
    std::lock_guard<std::mutex> lock(gKeyFileMutex);
    const std::string path = keyFilePath();
    std::string content;
    int error = 0;
    gKeyFileProblem.clear();
    const std::string named = "the key file \"" + path + "\"";
    if (readWholeFile(path, content, error))
        return parseKeyFile(content, encryptBlob, decryptBlob) || keyFileFailed(named + " holds no key pair");
    if (error != ENOENT && error != ENOTDIR) return keyFileFailed(named + " cannot be read (" + std::strerror(error) + ")");

    std::string enc, dec;
    if (!generateKeyBlobs(enc, dec)) return keyFileFailed("no key pair could be made");
    std::string file =
        "# Migrata key pair for stored secrets (RSA, 512 bits). What was stored with it\n"
        "# cannot be read without it: keep this file with the data, back it up with the\n"
        "# data, and let no one outside the suite's group read it.\n"
        "encrypt=" +
        enc + "\n" + "decrypt=" + dec + "\n";
    // Folders are made only for a key file named by the variable: a data folder
    // that is missing is not made here.
    const bool configured = platform::getEnv(kKeyFileVariable).value_or("") != "";
    if (createKeyFile(path, file, configured, error)) {
        encryptBlob = enc;
        decryptBlob = dec;
        return true;
    }
    // Another program made the file first: its pair is the one to use.
    if (error == EEXIST && readWholeFile(path, content, error))
        return parseKeyFile(content, encryptBlob, decryptBlob) || keyFileFailed(named + " holds no key pair");
    return keyFileFailed(named + " cannot be " + (error == EEXIST ? "read" : "made") + " (" +
                         std::strerror(error) + ")");
}

std::string keyFileProblem() {
    std::lock_guard<std::mutex> lock(gKeyFileMutex);
    return gKeyFileProblem;
}

}  // namespace hvcrypt

bool encryptString(std::string plainText, std::string& cipherText) {
    HV_TRACE("encryptString");
    if (plainText.empty()) {
        cipherText.clear();
        return true;
    }
    std::string encryptBlob, decryptBlob;
    if (!hvcrypt::storedKeyBlobs(encryptBlob, decryptBlob)) return false;
    ResCryptKey key(loadKey(encryptBlob, false), __FILE__, __LINE__);
    if (!key.get()) return false;
    ResCryptProv ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), __FILE__, __LINE__);
    if (!ctx.get() || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return false;

    // The terminating NUL is encrypted with the text.
    const size_t n = plainText.size() + 1;
    const auto* in = reinterpret_cast<const unsigned char*>(plainText.c_str());
    size_t size = 0;
    if (EVP_PKEY_encrypt(ctx.get(), nullptr, &size, in, n) <= 0 || size < n) return false;
    ResArray out(new (std::nothrow) unsigned char[size], __FILE__, __LINE__);
    if (!out.get()) return false;
    size_t produced = size;
    if (EVP_PKEY_encrypt(ctx.get(), out.get(), &produced, in, n) <= 0 || produced != size) return false;
    // The suite's Windows programs keep the cipher block least significant byte first.
    std::reverse(out.get(), out.get() + size);
    return hvencode::encode(out.get(), static_cast<int>(size), cipherText, hvencode::PackBase64,
                            hvencode::CompressZlib);
}

bool decryptString(std::string cipherText, std::string& plainText) {
    HV_TRACE("decryptString");
    if (cipherText.empty()) {
        plainText.clear();
        return true;
    }
    std::string encryptBlob, decryptBlob;
    if (!hvcrypt::storedKeyBlobs(encryptBlob, decryptBlob)) return false;
    ResCryptKey key(loadKey(decryptBlob, true), __FILE__, __LINE__);
    if (!key.get()) return false;
    ResCryptProv ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), __FILE__, __LINE__);
    if (!ctx.get() || EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0)
        return false;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // A wrong key or damaged text must fail, not decrypt to random bytes.
    unsigned int implicitRejection = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicitRejection),
        OSSL_PARAM_construct_end()};
    if (EVP_PKEY_CTX_set_params(ctx.get(), params) <= 0) return false;
#endif

    MallocBuffer decoded;
    int n = hvencode::decode(cipherText, decoded);
    if (n <= 0 || !decoded) return false;
    ResMalloc data(decoded.release(), __FILE__, __LINE__);
    auto* in = static_cast<unsigned char*>(data.get());
    std::reverse(in, in + n);
    size_t size = 0;
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &size, in, static_cast<size_t>(n)) <= 0 || size == 0)
        return false;
    ResArray out(new (std::nothrow) unsigned char[size], __FILE__, __LINE__);
    if (!out.get()) return false;
    size_t produced = size;
    bool ok = EVP_PKEY_decrypt(ctx.get(), out.get(), &produced, in, static_cast<size_t>(n)) > 0;
    if (ok) {
        const unsigned char* end = std::find(out.get(), out.get() + produced, 0);
        plainText.assign(reinterpret_cast<const char*>(out.get()), static_cast<size_t>(end - out.get()));
    }
    OPENSSL_cleanse(out.get(), size);
    return ok;
}
