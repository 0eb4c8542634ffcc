/*
 * Tests string encryption with an RSA key pair kept in a file: how the file is made, shared and
 * refused, and what a cipher text contains. TestKey makes pairs with OpenSSL and does the RSA
 * arithmetic itself, so results are checked against a separate calculation and not just by round
 * trip. KeyFileTest points the key file variable into a scratch folder; SharedKeyFile builds on
 * it, removes the variable and moves the data folder there instead. Both change settings of the
 * whole process, which TearDown puts back. Some tests fork, to act as other programs or as another
 * user.
 */
#include "files/hvcrypt.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <fstream>
#include <thread>
#include <vector>

#include "files/hvencode.h"
#include "platform/process.h"
#include "support/planted_folder.h"
#include "support/temp_folder.h"

namespace {

using testsupport::TempFolder;

// Points the key file at a scratch folder for the length of a test.
class KeyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = platform::getEnv(hvcrypt::kKeyFileVariable);
        // The config/migrata folders are not created here, so the first use has to make them along
        // with the file.
        keyFile_ = tmp_ / "config/migrata/hvcrypt.keys";
        platform::setEnv(hvcrypt::kKeyFileVariable, keyFile_);
    }
    void TearDown() override {
        // An unset variable must be unset again, not set to empty, which is why saved_ is an
        // optional.
        if (saved_)
            platform::setEnv(hvcrypt::kKeyFileVariable, *saved_);
        else
            platform::unsetEnv(hvcrypt::kKeyFileVariable);
    }

    TempFolder tmp_;
    std::string keyFile_;

private:
    std::optional<std::string> saved_;
};

std::vector<uint8_t> decodeBytes(const std::string& text) {
    MallocBuffer buf;
    int n = hvencode::decode(text, buf);
    // A failed decode and an empty one both give an empty vector, so callers check the size before
    // they index.
    if (n <= 0) return {};
    return std::vector<uint8_t>(buf.get(), buf.get() + n);
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is cast before the shift, because a value of 0x80 or more shifted by 24 does
    // not fit an int. The caller must make sure that four bytes are there.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The value of a name=value line.
std::string line(std::string content, const std::string& name) {
    // The added newline lets the first line match like the others, and a name is found only at the
    // start of a line.
    content.insert(0, "\n");
    size_t at = content.find("\n" + name + "=");
    if (at == std::string::npos) return "";
    // The 2 stands for the newline and the equals sign around the name.
    at += name.size() + 2;
    // On a last line without a newline, find gives npos and substr then runs to the end of the
    // text.
    return content.substr(at, content.find('\n', at) - at);
}

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn param(EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, and the returned Bn frees it.
    BIGNUM* b = nullptr;
    EXPECT_TRUE(EVP_PKEY_get_bn_param(key, name, &b));
    return Bn(b);
}

void putLe(std::vector<uint8_t>& blob, const BIGNUM* bn, int size) {
    size_t at = blob.size();
    blob.resize(at + static_cast<size_t>(size));
    // Pads with zeros at the high end, so that a number with leading zero bytes still fills its
    // field. It fails if the number needs more than size bytes.
    ASSERT_EQ(BN_bn2lebinpad(bn, blob.data() + at, size), size);
}

void put32(std::vector<uint8_t>& blob, uint32_t v) {
    // Lowest byte first: 512 is written as 00 02 00 00.
    for (int i = 0; i < 4; i++) blob.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A key pair of our own, written as the two key blobs in the Windows layouts.
struct TestKey {
    Bn n, e, d;
    std::string encryptBlob, decryptBlob;

    TestKey() {
        // The call takes variable arguments and reads the key length as a size_t, so the cast is
        // required.
        EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(512));
        EXPECT_NE(key, nullptr);
        n = param(key, OSSL_PKEY_PARAM_RSA_N);
        e = param(key, OSSL_PKEY_PARAM_RSA_E);
        d = param(key, OSSL_PKEY_PARAM_RSA_D);
        std::vector<uint8_t> pub = {0x06, 0x02, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '1'};
        // Bits, exponent and modulus follow the 12 header bytes: 12 + 4 + 4 + 64 = 84 bytes in
        // all.
        put32(pub, 512);
        put32(pub, static_cast<uint32_t>(BN_get_word(e.get())));
        putLe(pub, n.get(), 64);
        std::vector<uint8_t> priv = {0x07, 0x02, 0, 0, 0x00, 0xA4, 0, 0, 'R', 'S', 'A', '2'};
        put32(priv, 512);
        put32(priv, static_cast<uint32_t>(BN_get_word(e.get())));
        putLe(priv, n.get(), 64);
        // The order is fixed by the blob layout. Each of these five numbers takes half the modulus
        // length, so the private blob has 20 + 64 + 5 x 32 + 64 = 308 bytes.
        for (const char* name :
             {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
              OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
            putLe(priv, param(key, name).get(), 32);
        putLe(priv, d.get(), 64);
        EVP_PKEY_free(key);
        EXPECT_EQ(pub.size(), 84u);
        EXPECT_EQ(priv.size(), 308u);
        EXPECT_TRUE(hvencode::encode(pub.data(), 84, encryptBlob, 1, 3));
        EXPECT_TRUE(hvencode::encode(priv.data(), 308, decryptBlob, 1, 3));
    }

    void writeTo(const std::string& path) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Replaces whatever file is there, which lets a test change the key pair between two
        // calls.
        std::ofstream(path) << "encrypt=" << encryptBlob << "\ndecrypt=" << decryptBlob << "\n";
    }

    // m^x mod n as 64 big-endian bytes.
    std::vector<uint8_t> power(const std::vector<uint8_t>& m, const BIGNUM* x) const {
        Bn in(BN_bin2bn(m.data(), static_cast<int>(m.size()), nullptr));
        Bn out(BN_new());
        BN_CTX* ctx = BN_CTX_new();
        EXPECT_TRUE(BN_mod_exp(out.get(), in.get(), x, n.get(), ctx));
        BN_CTX_free(ctx);
        std::vector<uint8_t> r(64);
        // Leading zero bytes are kept, so the result is always a full block and its positions can
        // be relied on.
        EXPECT_EQ(BN_bn2binpad(out.get(), r.data(), 64), 64);
        return r;
    }
};

TEST_F(KeyFileTest, FirstUseMakesAKeyFileForOwnerAndGroup) {
    std::string cipher;
    ASSERT_TRUE(encryptString("secret", cipher));
    struct stat st {};
    ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
    // The owner may read and write, the group may only read, and others get nothing.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string content = testsupport::readNative(keyFile_);

    std::vector<uint8_t> pub = decodeBytes(line(content, "encrypt"));
    std::vector<uint8_t> priv = decodeBytes(line(content, "decrypt"));
    EXPECT_EQ(line(content, "encrypt")[0], '\x31');
    EXPECT_EQ(line(content, "decrypt")[0], '\x31');
    ASSERT_EQ(pub.size(), 84u);
    ASSERT_EQ(priv.size(), 308u);
    // Both blobs share one header layout and differ in the type byte and the magic. Read low byte
    // first, 0x31415352 is the text RSA1 and 0x32415352 is RSA2.
    for (const auto* blob : {&pub, &priv}) {
        bool isPrivate = blob == &priv;
        EXPECT_EQ((*blob)[0], isPrivate ? 0x07 : 0x06);
        EXPECT_EQ((*blob)[1], 0x02);
        EXPECT_EQ(le32(*blob, 4), 0xA400u);
        EXPECT_EQ(le32(*blob, 8), isPrivate ? 0x32415352u : 0x31415352u);
        EXPECT_EQ(le32(*blob, 12), 512u);
        EXPECT_EQ(le32(*blob, 16), 65537u);
    }
    // The modulus starts at byte 20 in both blobs, so the 64 bytes from there must agree.
    EXPECT_TRUE(std::equal(pub.begin() + 20, pub.end(), priv.begin() + 20));  // one modulus

    std::string plain;
    ASSERT_TRUE(decryptString(cipher, plain));
    EXPECT_EQ(plain, "secret");
    // Later uses keep the pair.
    ASSERT_TRUE(encryptString("again", cipher));
    EXPECT_EQ(testsupport::readNative(keyFile_), content);
}

TEST_F(KeyFileTest, TextsComeBackUnchanged) {
    // 52 characters are the most that fit: with the closing NUL they make 53 bytes, and the
    // padding needs at least 11 of the 64. The other texts cover bytes from 0x80 up, control
    // characters and blanks at the end.
    const std::string texts[] = {"a", "p@ssw0rd", std::string(52, 'x'), "caf\xe9 \x80\xff\x81 \x01\x7f",
                                 "spaces at the end  "};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string cipher;
        ASSERT_TRUE(encryptString(text, cipher));
        EXPECT_EQ(cipher[0], '\x31');
        std::string again;
        ASSERT_TRUE(encryptString(text, again));
        EXPECT_NE(again, cipher);  // fresh padding every time
        for (const std::string* c : {&cipher, &again}) {
            // The old content must be replaced, not added to.
            std::string plain = "before";
            ASSERT_TRUE(decryptString(*c, plain));
            EXPECT_EQ(plain, text);
        }
    }
    std::string cipher = "unchanged";
    EXPECT_FALSE(encryptString(std::string(53, 'x'), cipher));  // does not fit one block
    EXPECT_EQ(cipher, "unchanged");
}

TEST_F(KeyFileTest, EmptyTextsNeedNoKey) {
    // Not even the key file is touched.
    std::string out = "x";
    EXPECT_TRUE(encryptString("", out));
    EXPECT_EQ(out, "");
    out = "x";
    EXPECT_TRUE(decryptString("", out));
    EXPECT_EQ(out, "");
    // Neither call may create the key file as a side effect.
    EXPECT_FALSE(testsupport::existsNative(keyFile_));
}

// The cipher text against plain RSA arithmetic: the block is the PKCS #1 v1.5
// type-2 block of the text and its NUL, stored least significant byte first.
TEST_F(KeyFileTest, CipherTextIsReversedPkcs1Rsa) {
    TestKey key;
    key.writeTo(keyFile_);

    std::string cipher;
    ASSERT_TRUE(encryptString("hello", cipher));
    std::vector<uint8_t> c = decodeBytes(cipher);
    ASSERT_EQ(c.size(), 64u);
    // The cipher text is stored lowest byte first, while power works on big-endian bytes.
    std::reverse(c.begin(), c.end());
    std::vector<uint8_t> m = key.power(c, key.d.get());
    EXPECT_EQ(m[0], 0x00);
    EXPECT_EQ(m[1], 0x02);
    // The padding holds no zero, so the first zero after the two lead bytes is the separator. For
    // "hello" and its NUL it stands at 64 - 6 - 1 = 57.
    size_t zero = std::find(m.begin() + 2, m.end(), 0) - m.begin();
    EXPECT_GE(zero, 10u);  // at least 8 padding bytes, none of them zero
    // The length 6 is given because a plain literal would end at the NUL, which is part of the
    // block.
    EXPECT_EQ(std::string(m.begin() + static_cast<long>(zero) + 1, m.end()), std::string("hello\0", 6));

    // And the other way: a block made here decrypts.
    std::vector<uint8_t> block(64, 0x5A);
    block[0] = 0x00;
    block[1] = 0x02;
    const std::string text("mail server\0", 12);
    // The 12 text bytes fill positions 52 to 63, so the separator goes to 64 - 12 - 1 = 51 and the
    // 0x5A bytes before it remain as padding.
    block[64 - text.size() - 1] = 0x00;
    std::copy(text.begin(), text.end(), block.end() - static_cast<long>(text.size()));
    // The public exponent encrypts, just as the private one undid the encryption above.
    std::vector<uint8_t> enc = key.power(block, key.e.get());
    std::reverse(enc.begin(), enc.end());
    std::string stored;
    ASSERT_TRUE(hvencode::encode(enc.data(), 64, stored, 1, 3));
    std::string plain;
    ASSERT_TRUE(decryptString(stored, plain));
    // The closing NUL belongs to the block but not to the returned text.
    EXPECT_EQ(plain, "mail server");
}

TEST_F(KeyFileTest, FailuresLeaveTheOutputAlone) {
    TestKey key;
    key.writeTo(keyFile_);
    std::string fromThisKey;
    ASSERT_TRUE(encryptString("kept", fromThisKey));
    std::string shortBlock;
    // One byte short of the 64-byte block, but properly encoded, so the length must be what makes
    // it fail.
    std::vector<uint8_t> bytes63(63, 0x11);
    ASSERT_TRUE(hvencode::encode(bytes63.data(), 63, shortBlock, 1, 3));

    TestKey other;
    // The file now holds another pair. The earlier cipher text has to fail from here on, so the
    // key in use must follow the file and not stay from the first call.
    other.writeTo(keyFile_);
    struct Case {
        const char* name;
        std::string cipher;
    } cases[] = {
        {"a single character", "1"},
        {"not an encoded string", "1AAA"},
        {"a block of 63 bytes", shortBlock},
        {"another key's cipher text", fromThisKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plain = "unchanged";
        EXPECT_FALSE(decryptString(c.cipher, plain));
        EXPECT_EQ(plain, "unchanged");
    }
}

TEST_F(KeyFileTest, BadKeyFilesAreNeverReplaced) {
    TestKey key;
    // Both lines must be present, even for encryption alone, and each blob must be of the right
    // kind, so swapped blobs fail both ways. A damaged encryption blob does not stop decryption.
    // Comment lines and CR LF line ends are accepted.
    struct Case {
        const char* name;
        std::string content;
        bool encrypts, decrypts;
    } cases[] = {
        {"empty", "", false, false},
        {"no decryption blob", "encrypt=" + key.encryptBlob + "\n", false, false},
        {"blobs swapped", "encrypt=" + key.decryptBlob + "\ndecrypt=" + key.encryptBlob + "\n", false, false},
        {"damaged blob", "encrypt=1AAAA\ndecrypt=" + key.decryptBlob + "\n", false, true},
        {"comments and CRLF",
         "# kept\r\nencrypt=" + key.encryptBlob + "\r\ndecrypt=" + key.decryptBlob + "\r\n", true, true},
    };
    std::string good;
    ASSERT_TRUE(hvencode::encode("\x01\x02", 2, good, 1, 1));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(std::filesystem::path(keyFile_).parent_path());
        // Written in binary so that the CR LF case and the comparison at the end see the same
        // bytes.
        std::ofstream(keyFile_, std::ios::binary | std::ios::trunc) << c.content;
        std::string cipher = "unchanged";
        EXPECT_EQ(encryptString("x", cipher), c.encrypts);
        if (!c.encrypts) {
            EXPECT_EQ(cipher, "unchanged");
        }
        // A cipher text of this key decrypts exactly when the decryption blob is usable.
        std::vector<uint8_t> block(64, 0x33);
        // The text is 'x' and its NUL in the last two bytes, with the separator at 61. The block
        // is encrypted by TestKey, so decryption can be tested even when encryptString has no
        // usable blob.
        block[0] = 0, block[1] = 2, block[61] = 0, block[62] = 'x', block[63] = 0;
        std::vector<uint8_t> enc = key.power(block, key.e.get());
        std::reverse(enc.begin(), enc.end());
        std::string stored;
        ASSERT_TRUE(hvencode::encode(enc.data(), 64, stored, 1, 3));
        std::string plain = "unchanged";
        EXPECT_EQ(decryptString(stored, plain), c.decrypts);
        EXPECT_EQ(plain, c.decrypts ? "x" : "unchanged");
        // A file that is there but unusable, even an empty one, does not count as a first use and
        // must stay as it was.
        EXPECT_EQ(testsupport::readNative(keyFile_), c.content);
    }
}

TEST_F(KeyFileTest, KeyFileThatCannotBeMade) {
    testsupport::writeNative(tmp_ / "plainfile", "not a folder");
    // The parent is a regular file, so no folder can be made there, not even by root, whom missing
    // permissions would not stop.
    platform::setEnv(hvcrypt::kKeyFileVariable, tmp_ / "plainfile/hvcrypt.keys");
    std::string cipher = "unchanged";
    EXPECT_FALSE(encryptString("x", cipher));
    EXPECT_EQ(cipher, "unchanged");
}

// Without the variable, the key file lives in the data folder beside the
// secrets every user of the suite shares.
class SharedKeyFile : public KeyFileTest {
protected:
    void SetUp() override {
        // The base class saves the variable first; only then may it be removed below.
        KeyFileTest::SetUp();
        savedFolder_ = platform::dataFolder();
        platform::unsetEnv(hvcrypt::kKeyFileVariable);
        data_ = tmp_ / "data";
        // The data folder has to exist, since key creation does not make it.
        std::filesystem::create_directories(data_);
        platform::setDataFolder(data_);
    }
    void TearDown() override {
        // The data folder goes back first, and the base class then restores the variable.
        platform::setDataFolder(savedFolder_);
        KeyFileTest::TearDown();
    }

    std::string data_;
    std::string savedFolder_;
};

// A group the data folder can be given that is not the process's own: as root
// any group, otherwise one of the user's other groups.
std::optional<gid_t> otherGroup() {
    if (::geteuid() == 0) return static_cast<gid_t>(65534);
    gid_t groups[64];
    // With more than 64 groups the call returns -1, the loop does not run, and the result is empty
    // as if there were no second group.
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid()) return groups[i];
    return std::nullopt;
}

TEST_F(SharedKeyFile, FirstUseMakesItInTheDataFolderForTheFoldersGroup) {
    const std::optional<gid_t> group = otherGroup();
    if (!group) GTEST_SKIP() << "the user belongs to no second group to give the data folder";
    // The uid -1 leaves the owner as it is. A group other than the process's own is needed,
    // because a new file could get that one without any extra step.
    ASSERT_EQ(::chown(data_.c_str(), static_cast<uid_t>(-1), *group), 0);
    ASSERT_EQ(::chmod(data_.c_str(), 0750), 0);  // no set-group-id bit: the file gets the group itself
    EXPECT_EQ(hvcrypt::keyFilePath(), data_ + "/hvcrypt.key");
    platform::setEnv(hvcrypt::kKeyFileVariable, "");  // empty counts as unset
    EXPECT_EQ(hvcrypt::keyFilePath(), data_ + "/hvcrypt.key");

    std::string cipher;
    ASSERT_TRUE(encryptString("mail password", cipher));
    struct stat st {};
    ASSERT_EQ(::stat((data_ + "/hvcrypt.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, *group);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // The key file must be alone in the folder, with nothing left over from making it.
    EXPECT_EQ(testsupport::namesIn(data_), std::set<std::string>{"hvcrypt.key"});
    EXPECT_TRUE(line(testsupport::readNative(data_ + "/hvcrypt.key"), "encrypt").size() > 0);

    // Another user of that group reads the secret this one stored.
    if (::geteuid() != 0) return;
    // The other user needs to pass through the scratch folder to reach the data folder, whose own
    // mode 0750 lets the group in.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0711), 0);
    // The child inherits the cipher text and the data folder setting, so it only has to change its
    // user.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const gid_t g = *group;
        // The groups must be set before the user id, since a process that has given up root can no
        // longer change them.
        if (::setgroups(1, &g) != 0 || ::setresgid(g, g, g) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        std::string plain;
        ::_exit(decryptString(cipher, plain) && plain == "mail password" ? 0 : 1);
    }
    int status = 0;
    // The child's result reaches the test only through its exit code, so a crash has to be told
    // apart from a normal exit.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user could not decrypt; 2: could not become that user";
}

TEST_F(SharedKeyFile, AKeyFileOfTheDataFolderIsFoundInAnyCase) {
    TestKey key;
    key.writeTo(data_ + "/HVCRYPT.KEY");
    // The name is found in capitals too, and the path keeps the spelling on disk.
    EXPECT_EQ(hvcrypt::keyFilePath(), data_ + "/HVCRYPT.KEY");
    std::string enc, dec;
    ASSERT_TRUE(hvcrypt::storedKeyBlobs(enc, dec));
    EXPECT_EQ(enc, key.encryptBlob);
    // No second file in small letters may appear beside the one found.
    EXPECT_EQ(testsupport::namesIn(data_), std::set<std::string>{"HVCRYPT.KEY"});
}

// The folders of a path given by the variable are created on first use, but a missing data folder
// makes encryption fail and is left missing.
TEST_F(SharedKeyFile, AMissingDataFolderIsNotMade) {
    platform::setDataFolder(tmp_ / "gone");
    std::string cipher = "unchanged";
    EXPECT_FALSE(encryptString("x", cipher));
    EXPECT_EQ(cipher, "unchanged");
    EXPECT_FALSE(testsupport::existsNative(tmp_ / "gone"));
}

// Programs starting together all end up with the one pair in the file.
TEST_F(KeyFileTest, FirstUseByManyProgramsAgreesOnOnePair) {
    const int kChildren = 4;
    std::vector<std::string> outputs;
    std::vector<pid_t> pids;
    // The children are forked before any thread starts, so each is a copy of a process with a
    // single thread.
    for (int i = 0; i < kChildren; i++) {
        std::string out = tmp_ / ("child" + std::to_string(i));
        outputs.push_back(out);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, so it runs neither the fixture's clean-up nor the rest
        // of the tests. The temporary stream is closed at the end of its statement, so its text is
        // written by then.
        if (pid == 0) {
            std::string enc, dec;
            bool ok = hvcrypt::storedKeyBlobs(enc, dec);
            std::ofstream(out) << enc;
            ::_exit(ok ? 0 : 1);
        }
        pids.push_back(pid);
    }
    // And threads of this program at the same time.
    std::vector<std::string> seen(4);
    // seen already has its full size, so each thread writes to its own element and nothing moves.
    // The index is captured by value because the loop goes on changing it.
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&, i] {
            std::string dec;
            EXPECT_TRUE(hvcrypt::storedKeyBlobs(seen[static_cast<size_t>(i)], dec));
        });
    for (auto& t : threads) t.join();
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The file decides: whichever caller made the pair, the others must have returned the one that
    // is stored, not one of their own.
    std::string inFile = line(testsupport::readNative(keyFile_), "encrypt");
    ASSERT_FALSE(inFile.empty());
    for (const std::string& out : outputs) EXPECT_EQ(testsupport::readNative(out), inFile);
    for (const std::string& s : seen) EXPECT_EQ(s, inFile);
    // No temporary files are left beside it.
    EXPECT_EQ(testsupport::namesIn(tmp_ / "config/migrata"), std::set<std::string>{"hvcrypt.keys"});
}

}  // namespace

namespace {

// Whatever someone planted as "hvcrypt.key" in the shared data folder (a link
// to a key file or to /dev/zero, a pipe, a device, a file far larger than any
// key file) is refused at once: no secret is stored with it or read through
// it, and nothing outside the folder is touched.
TEST_F(SharedKeyFile, APlantedKeyFileIsRefusedAtOnce) {
    testsupport::Outside outside;
    const std::string key = data_ + "/hvcrypt.key";
    // Runs one refusal under a guard against hanging, since reading a pipe can wait forever and
    // /dev/zero has no end.
    auto check = [&](const std::string& what) {
        SCOPED_TRACE(what);
        testsupport::HangGuard guard;
        std::string cipher;
        EXPECT_FALSE(encryptString("mail password", cipher));
        EXPECT_TRUE(outside.unchanged()) << outside.describe();
    };
    for (testsupport::Plant kind : testsupport::kAllPlants) {
        // A kind that cannot be set up here is passed over.
        if (!testsupport::plant(kind, key, outside)) continue;
        check(testsupport::plantName(kind));
        // Refusing must leave the planted entry in place, neither deleted nor replaced by a new
        // key file.
        EXPECT_TRUE(testsupport::stillPlanted(kind, key));
    }
    // The last planted entry has to go, or the next call would be refused instead of making a key
    // file.
    std::filesystem::remove(key);
    std::string cipher;
    ASSERT_TRUE(encryptString("mail password", cipher));  // a key file made here, then made far too large
    // Appends a '#' line of 10 << 20 = 10485760 characters. The key lines in front are still
    // there, so it is the size that has to get the file refused.
    std::ofstream(key, std::ios::app) << "#" << std::string(10 << 20, 'x') << "\n";
    check("a 10 MB key file");
}

}  // namespace
